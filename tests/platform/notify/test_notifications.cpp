#include "platform/notify/notifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv {
namespace {

TEST(Notifications, DeliveredByNameAndObjectInOrder) {
  NotificationCenter center;
  std::vector<std::string> seen;
  int model = 0, other = 0;
  center.addObserver("MorConfigWasModifiedNotification", nullptr, [&](const Notification& n) {
    seen.push_back("any:" + std::get<std::string>(n.userInfo.at("kMorConfigWasModifiedFilename")));
  });
  center.addObserver("MorConfigWasModifiedNotification", &model, [&](const Notification&) { seen.push_back("model"); });
  center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });
  center.post("MorConfigWasModifiedNotification", &model, {{"kMorConfigWasModifiedFilename", std::string("a.tpx")}});
  center.post("MorConfigWasModifiedNotification", &other, {{"kMorConfigWasModifiedFilename", std::string("b.tpx")}});
  center.post("MorFeaturesChangedNotification");
  const std::vector<std::string> expected = {"any:a.tpx", "model", "all:MorConfigWasModifiedNotification",
                                             "any:b.tpx", "all:MorConfigWasModifiedNotification",
                                             "all:MorFeaturesChangedNotification"};
  EXPECT_EQ(expected, seen);
}

TEST(Notifications, ObserversMayRemoveThemselvesAndOthersWhileDelivered) {
  NotificationCenter center;
  int first = 0, second = 0;
  NotificationCenter::Token t2 = 0;
  NotificationCenter::Token t1 = center.addObserver("N", nullptr, [&](const Notification&) {
    ++first;
    center.removeObserver(t1);
    center.removeObserver(t2);  // removed before its turn: not called
  });
  t2 = center.addObserver("N", nullptr, [&](const Notification&) { ++second; });
  center.post("N");
  center.post("N");
  EXPECT_EQ(1, first);
  EXPECT_EQ(0, second);
}

TEST(Notifications, ScopedObserverStopsAtTheEndOfItsScope) {
  int count = 0;
  {
    ScopedObserver o("N", nullptr, [&](const Notification&) { ++count; });
    NotificationCenter::defaultCenter().post("N");
  }
  NotificationCenter::defaultCenter().post("N");
  EXPECT_EQ(1, count);
}

}  // namespace
}  // namespace bv
