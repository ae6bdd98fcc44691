// The Secret Service back end of the secret store, in its own plugin library
// ("libbrisvale-secret-service.so" beside the program): libsecret and GLib's I/O stack
// are mapped only when the store is first opened (secret_service_store.cpp loads it).
#include <libsecret/secret.h>

#include <cstring>

#include "platform/secrets/secret_store.h"

namespace bv {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v;
    memset(&v, 0, sizeof v);
    v.name = "org.brisvale.Secret";
    v.flags = SECRET_SCHEMA_NONE;  // the schema name is matched too
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

// Takes the message of a GError and frees it.
std::string takeError(GError* error, const char* fallback) {
  if (!error) return fallback;
  std::string text = error->message ? error->message : fallback;
  g_error_free(error);
  return text;
}

class SecretServiceStore : public SecretStore {
 public:
  explicit SecretServiceStore(SecretService* service) : service_(service) {}
  ~SecretServiceStore() override {
    g_object_unref(service_);
    secret_service_disconnect();
  }
  const char* kind() const override { return "secret-service"; }

 protected:
  bool doGet(const std::string& service, const std::string& account, std::string& secret, bool& found) override {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                            "account", account.c_str(), nullptr);
    found = value != nullptr;
    if (error) {
      setError(takeError(error, "lookup failed"));
      if (value) secret_value_unref(value);
      return false;
    }
    if (value) {
      gsize length = 0;
      const gchar* data = secret_value_get(value, &length);
      secret.assign(data ? data : "", data ? length : 0);
      secret_value_unref(value);  // libsecret wipes its copy
    }
    return true;
  }

  bool doSet(const std::string& service, const std::string& account, const std::string& secret) override {
    const std::string label = "Brisvale " + service + " " + account;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                          "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    if (!ok || error) {
      setError(takeError(error, "store failed"));
      return false;
    }
    return true;
  }

  bool doRemove(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    // False without an error means there was no such item, which is what was wanted.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (error) {
      setError(takeError(error, "remove failed"));
      return false;
    }
    return true;
  }

 private:
  SecretService* service_;
};

SecretStore* connect(std::string* why) {
  std::string reason;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) {
    reason = takeError(error, "no Secret Service");
  } else {
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (!collection) {
      reason = takeError(error, "the Secret Service has no default collection");
    } else {
      if (secret_collection_get_locked(collection)) reason = "the default collection of the Secret Service is locked";
      g_object_unref(collection);
    }
    if (reason.empty()) return new SecretServiceStore(service);
    g_object_unref(service);
    secret_service_disconnect();
  }
  if (why) *why = reason;
  return nullptr;
}

}  // namespace
}  // namespace bv

extern "C" __attribute__((visibility("default"))) bv::SecretStore* bv_connect_secret_service_v1(std::string* why) {
  return bv::connect(why);
}
