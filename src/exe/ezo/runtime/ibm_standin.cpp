// The stand-in for the 5250 engine until it is built: it keeps the record fields the
// runtime reads, names the terminal types and ignores data and keys.
#include "exe/ezo/runtime/ibm_engines.h"
#include "lib/tcs/tcs.h"

namespace bv {

IbmEngine::~IbmEngine() {
  TCSFreeTbl(unitcs);
  TCSFreeTbl(tcsuni);
}

namespace {

class StandIn5250 : public IbmEngine {
 public:
  StandIn5250() { model = 0; }
  int kind() const override { return 2; }
  void gotData(const uint8_t*, int, bool) override {}
  void processKey(int) override {}
  std::string terminalTypeName() override { return model == 1 ? "IBM-3477-FC" : "IBM-3179-2"; }
};

}  // namespace

std::unique_ptr<IbmEngine> ibm_create_5250(app_s*) { return std::make_unique<StandIn5250>(); }

}  // namespace bv
