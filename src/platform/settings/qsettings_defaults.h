// User defaults kept in a QSettings file, values kept typed.
#pragma once

#include <memory>
#include <string>

#include "platform/settings/user_defaults.h"

class QSettings;

namespace bv {

class QSettingsUserDefaults : public UserDefaults {
 public:
  // The application's settings file (the desktop's standard place), or a given file.
  QSettingsUserDefaults();
  explicit QSettingsUserDefaults(const std::string& path);
  ~QSettingsUserDefaults() override;

  std::optional<DefaultValue> object(const std::string& key) const override;
  void setObject(const std::string& key, const DefaultValue& value) override;
  void removeObject(const std::string& key) override;
  void synchronize() override;
  std::vector<std::string> keys() const override;

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace bv
