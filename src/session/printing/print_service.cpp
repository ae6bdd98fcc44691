#include "session/printing/print_service.h"

namespace bv {
int printBusyRetryDelay(int attempts) {
  // 1, 2, 4, 8, 16, 30, 30 ... seconds; given up after ten tries (about four minutes).
  if (attempts < 1) return 1000;
  if (attempts >= 10) return -1;
  int seconds = attempts >= 6 ? 30 : 1 << (attempts - 1);
  return seconds * 1000;
}

double printFontSize(double start, const std::function<bool(double size)>& tooBig) {
  double size = start < kPrintFontFloor ? kPrintFontFloor : start;
  while (size - 0.5 >= kPrintFontFloor && tooBig(size)) size -= 0.5;
  return size;
}

}  // namespace bv
