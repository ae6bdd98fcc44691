// A finger's tap as a test gives it: the fingers touch and lift with no turn of the event
// loop in between. A person's tap is quicker than anything the program times (an on-screen
// key repeats once held half a second, a long press is told after a while); a test machine
// that stalls between the touch and the lift must not turn the tap into a hold.
#pragma once

#include <QPoint>
#include <QPointingDevice>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace bv::test {

// Each point is one finger (ids 0, 1, …), in `target`'s coordinates unless `coordinatesOf`
// names the widget or window they are given in. `target` is a widget or a window.
template <typename Target>
void tapByFinger(Target* target, QPointingDevice* device, const std::vector<QPoint>& fingers,
                 Target* coordinatesOf = nullptr) {
  auto down = QTest::touchEvent(target, device, false);
  int id = 0;
  for (QPoint p : fingers) down.press(id++, p, coordinatesOf);
  down.commit(false);
  auto up = QTest::touchEvent(target, device, false);
  id = 0;
  for (QPoint p : fingers) up.release(id++, p, coordinatesOf);
  up.commit();
}

}  // namespace bv::test
