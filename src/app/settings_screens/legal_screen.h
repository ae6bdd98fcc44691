// The "Legal" screen: the licences of every font and library the program ships or links,
// a page of the bundle ("legal.html", made at build time from the packages' copyright
// files), shown in a plain text browser: no web engine, no scripts, no network.
#pragma once

#include <QString>

class QTextBrowser;
class QWidget;

namespace bv {

// The bundled page's path.
QString legalPagePath();
// A read-only browser over the page; links inside it stay on the page, others go to the
// desktop's browser.
QTextBrowser* makeLegalScreen(QWidget* parent = nullptr);

}  // namespace bv
