// Stand-ins for the IBM 3270 and 5250 engines until those are built: they keep the
// record fields the runtime reads, name the terminal types and ignore data and keys.
#include "exe/ezo/runtime/ibm_engines.h"
#include "lib/tcs/tcs.h"

namespace bv {

IbmEngine::~IbmEngine() {
  TCSFreeTbl(unitcs);
  TCSFreeTbl(tcsuni);
}

namespace {

class StandIn3270 : public IbmEngine {
 public:
  int kind() const override { return 1; }
  void gotData(const uint8_t*, int, bool) override {}
  void processKey(int) override {}
  std::string terminalTypeName() override {
    static const char* const kModels[4] = {"IBM-3278-2", "IBM-3278-3", "IBM-3278-4", "IBM-3278-5"};
    std::string name = model >= 1 && model <= 4 ? kModels[model - 1] : "IBM-3278-2";
    return extendedAttributes ? name + "-E" : name;
  }
};

}  // namespace

std::unique_ptr<IbmEngine> ibm_create_3270(app_s*) { return std::make_unique<StandIn3270>(); }

}  // namespace bv
