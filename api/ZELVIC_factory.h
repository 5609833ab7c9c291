// Class factory: camera type -> driver object, id prefix and transport facts.
#pragma once
#include <cstdint>

class ZLVBASE;
typedef ZLVBASE* (*CameraMaker)();

struct CameraClassInfo {
  uint32_t camtype;
  const char* prefix;
  uint8_t flags;  // 1: FX3 controller, 2: template class without USB transfers
  CameraMaker make;
};

#define ZELVIC_FACTORY_OVERRIDES 8

const CameraClassInfo* FindCameraClass(uint32_t camType);
// Creates the object of record `index`; 0 on success, -1 when refused.
int32_t InitZELVICClass(uint32_t camType, uint32_t index);
// For tests: a stand-in class for a camera type (nullptr removes it).
void SetCameraMakerOverride(uint32_t camType, CameraMaker maker);
