#include "platform/settings/qsettings_defaults.h"

#include <QSettings>

#include <algorithm>
#include <QVariantMap>

namespace bv {
namespace {

QString qkey(const std::string& key) {
  // QSettings treats "/" as a group separator and "\" specially; keep keys flat.
  QString k = QString::fromStdString(key);
  k.replace('\\', "%5C").replace('/', "%2F");
  return k;
}

// The settings file keeps only text, so each value carries its kind in a tag:
// "b:1", "i:42", "d:1.5", "s:text"; a boolean map is stored as a map of "b:" values.
QVariant toVariant(const DefaultValue& value) {
  struct {
    QVariant operator()(bool v) const { return QString(v ? "b:1" : "b:0"); }
    QVariant operator()(int64_t v) const { return QString("i:%1").arg(static_cast<qlonglong>(v)); }
    QVariant operator()(double v) const { return QString("d:%1").arg(v, 0, 'g', 17); }
    QVariant operator()(const std::string& v) const { return "s:" + QString::fromStdString(v); }
    QVariant operator()(const BoolMap& m) const {
      QVariantMap q;
      for (const auto& [k, v] : m) q.insert(QString::fromStdString(k), QString(v ? "b:1" : "b:0"));
      return q;
    }
  } convert;
  return std::visit(convert, value);
}

DefaultValue fromText(const QString& text) {
  const QString body = text.mid(2);
  if (text.startsWith("b:")) return body == "1";
  if (text.startsWith("i:")) return static_cast<int64_t>(body.toLongLong());
  if (text.startsWith("d:")) return body.toDouble();
  if (text.startsWith("s:")) return body.toStdString();
  return text.toStdString();  // written by hand: plain text
}

}  // namespace

QSettingsUserDefaults::QSettingsUserDefaults()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Brisvale", "Brisvale")) {}

QSettingsUserDefaults::QSettingsUserDefaults(const std::string& path)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat)) {}

QSettingsUserDefaults::~QSettingsUserDefaults() = default;

std::optional<DefaultValue> QSettingsUserDefaults::object(const std::string& key) const {
  QVariant v = settings_->value(qkey(key));
  if (!v.isValid()) return std::nullopt;
  if (v.typeId() == QMetaType::QVariantMap) {
    BoolMap m;
    const QVariantMap q = v.toMap();
    for (auto it = q.begin(); it != q.end(); ++it) {
      DefaultValue item = fromText(it.value().toString());
      m[it.key().toStdString()] = std::holds_alternative<bool>(item) && std::get<bool>(item);
    }
    return DefaultValue(m);
  }
  return fromText(v.toString());
}

void QSettingsUserDefaults::setObject(const std::string& key, const DefaultValue& value) {
  settings_->setValue(qkey(key), toVariant(value));
}

void QSettingsUserDefaults::removeObject(const std::string& key) { settings_->remove(qkey(key)); }

void QSettingsUserDefaults::synchronize() { settings_->sync(); }

std::vector<std::string> QSettingsUserDefaults::keys() const {
  std::vector<std::string> out;
  for (QString k : settings_->childKeys() + settings_->childGroups()) {
    k.replace("%2F", "/").replace("%5C", "\\");
    out.push_back(k.toStdString());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace bv
