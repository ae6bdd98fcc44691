// One running instance per documents directory: the first launch listens on a local
// socket in a private directory (0700, owned by the user); a second launch hands its
// file to the first and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>
#include <memory>
#include <string>


namespace bv {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket's directory: $XDG_RUNTIME_DIR/brisvale, else /tmp/brisvale-UID; made
  // 0700 and refused when another user owns it or others may enter it.
  static std::string socketDirectory(std::string* error = nullptr);
  // The socket of the documents directory's instance.
  static std::string socketPath(const std::string& documents, std::string* error = nullptr);

  SingleInstance() = default;
  ~SingleInstance() override;

  // Hands the file (may be empty) to a running instance: true when one took it.
  static bool handToRunning(const std::string& socket, const std::string& file, int timeoutMs = 2000);
  // Listens for later launches; each file they hand in goes to opened. False (with the
  // reason) when it cannot listen.
  bool listen(const std::string& socket, std::function<void(const std::string&)> opened, std::string* error);

 private:
  std::unique_ptr<QLocalServer> server_;
  std::function<void(const std::string&)> opened_;
};

}  // namespace bv
