// Magnetic-stripe settings of one session configuration: which tracks of a card read are
// typed into the session and whether a line end follows (MorMagstripeMenu), over a small
// adapter that shows the four keys of the configuration as switches
// (MorMagstripeConfigModel). Every switch writes its key at once; the session editor
// saves the configuration.
#pragma once

#include <QWidget>
#include <functional>

#include "lib/util/stringdict.h"

class QPushButton;

namespace bv {

class MorForm;

inline constexpr const char* kMagScanTrack1 = "magScanTrack1";
inline constexpr const char* kMagScanTrack2 = "magScanTrack2";
inline constexpr const char* kMagScanTrack3 = "magScanTrack3";
inline constexpr const char* kMagScanSendCR = "magScanSendCR";

class MorMagstripeConfigModel {
 public:
  explicit MorMagstripeConfigModel(StringDict* dictionary) : dictionary(dictionary) {}
  StringDict* dictionary;  // not owned

  bool magScanTrack1() const { return get(kMagScanTrack1); }
  bool magScanTrack2() const { return get(kMagScanTrack2); }
  bool magScanTrack3() const { return get(kMagScanTrack3); }
  bool magScanSendCR() const { return get(kMagScanSendCR); }
  void setMagScanTrack1(bool on) { set(kMagScanTrack1, on); }
  void setMagScanTrack2(bool on) { set(kMagScanTrack2, on); }
  void setMagScanTrack3(bool on) { set(kMagScanTrack3, on); }
  void setMagScanSendCR(bool on) { set(kMagScanSendCR, on); }

  // Absent or not a number: off.
  bool get(const char* key) const;
  // Stored as "0" or "1".
  void set(const char* key, bool on);
};

class MorMagstripeMenu : public QWidget {
  Q_OBJECT

 public:
  explicit MorMagstripeMenu(StringDict* dictionary, QWidget* parent = nullptr);
  MorForm* tableModel() const { return tableModel_; }
  MorMagstripeConfigModel& configModel() { return configModel_; }
  // Shown with a back button when set.
  void setOnBack(std::function<void()> back);

 private:
  MorForm* tableModel_;
  MorMagstripeConfigModel configModel_;
  QPushButton* back_;
};

}  // namespace bv
