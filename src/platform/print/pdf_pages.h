// Print documents as PDF: text pages in a fixed-pitch font sized to the page, pictures
// scaled onto one page; and screen pictures re-encoded as JPEG or a one-page PDF. Needs
// a QGuiApplication (fonts).
#pragma once

#include <string>

#include "session/printing/print_service.h"

namespace bv {

// The PDF bytes of the document on A4 paper (empty when it cannot be made).
std::string renderPrintPdf(const PrintDocument& document);
// The PNG as type 2 (JPEG at best quality) or 3 (a PDF page of the picture's size).
std::string encodeScreenImage(const std::string& png, int type);

}  // namespace bv
