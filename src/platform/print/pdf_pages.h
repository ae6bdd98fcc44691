// Print documents as PDF: text pages in a fixed-pitch font sized to the page, pictures
// scaled onto one page; and screen pictures re-encoded as JPEG or a one-page PDF. Needs
// a QGuiApplication (fonts).
#pragma once

#include <string>

#include "session/printing/print_service.h"

class QPagedPaintDevice;

namespace bv {

// Paints the document's pages fromPage to toPage (counted from 1; 0: the first or the
// last) on the device (a PDF writer, or a printer the person chose in the print dialog);
// false when the device cannot be painted on.
bool paintPrintDocument(const PrintDocument& document, QPagedPaintDevice& device, int fromPage = 0, int toPage = 0);

// The PDF bytes of the document's pages fromPage to toPage on A4 paper (empty when it
// cannot be made).
std::string renderPrintPdf(const PrintDocument& document, int fromPage = 0, int toPage = 0);
// The PNG as type 2 (JPEG at best quality) or 3 (a PDF page of the picture's size).
std::string encodeScreenImage(const std::string& png, int type);

}  // namespace bv
