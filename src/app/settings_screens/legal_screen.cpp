#include "app/settings_screens/legal_screen.h"

#include <QFile>
#include <QTextBrowser>

#include "lib/os/places.h"

namespace bv {

QString legalPagePath() { return QString::fromStdString(bundle_dir() + "/legal.html"); }

QTextBrowser* makeLegalScreen(QWidget* parent) {
  auto* browser = new QTextBrowser(parent);
  browser->setAccessibleName("Legal");
  browser->setOpenLinks(true);
  browser->setOpenExternalLinks(true);
  QFile page(legalPagePath());
  if (page.open(QIODevice::ReadOnly))
    browser->setHtml(QString::fromUtf8(page.readAll()));
  else
    browser->setPlainText("The licence texts are missing from this installation (" + legalPagePath() + ").");
  return browser;
}

}  // namespace bv
