#include "ZLVBASE.h"

ZLVBASE::ZLVBASE() = default;
ZLVBASE::~ZLVBASE() = default;
