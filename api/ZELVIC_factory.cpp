// The class factory: the only place where driver objects are created.
#include <cstdio>
#include <cstring>
#include <new>

#include "ZELVIC.h"
#include "ZELVIC_factory.h"
#include "ZLVBASE.h"
#include "ZLVLOG.h"
#include "ZLVK02C.h"
#include "ZLVK02M.h"
#include "ZLVT05BASE.h"
#include "ZLVT06BASE.h"
#include "ZLVT08BASE.h"
#include "ZLVT09BASE.h"
#include "ZLVT12BASE.h"
#include "ZLVK11C.h"
#include "ZLVK04C.h"
#include "ZLVK03C.h"
#include "ZLVK07.h"
#include "ZLVT10C.h"
#include "ZLVT14M.h"
#include "ZLVN02.h"
#include "ZLVN03.h"
#include "ZLVN05.h"
#include "ZLVN09.h"
#include "ZLVN08.h"
#include "ZLVN06.h"
#include "ZLVN07.h"
#include "ZLVN04.h"
#include "ZLVN10.h"
#include "ZLVTCOMMON.h"
#include "ZLVK01C.h"
#include "ZLVAMODELS.h"
#include "ZLVOLDMODELS.h"
#include "ZLVQUAD.h"
#include "ZLVINTERLACE.h"
#include "ZLVNEWMODELS.h"
#include "ZLVN01C.h"
#include "ZLVN01M.h"
#include "ZLVU.h"
#include "ZLVK13C.h"
#include "ZLVT06COOLBASE.h"
#include "ZLVT09COOLBASE.h"
#include "ZLVT12COOLBASE.h"
#include "ZLVU01.h"
#include "ZLVU07.h"
#include "ZLVU08.h"
#include "ZLVU02.h"
#include "ZLVU05.h"
#include "ZLVU09.h"
#include "ZLVU03.h"
#include "ZLVS12.h"
#include "ZLVSTEMPLATE.h"
#include "ZLVSI2C.h"
#include "ZLVL01.h"
#include "ZLVL16.h"

namespace {

template <class T>
ZLVBASE* Make() {
  return new (std::nothrow) T();
}

enum : uint8_t { kNone = 0, kFx3 = 1, kTemplate = 2 };

// A camera class joins the factory by naming its maker in its row; a row
// without one is a camera type this library has no driver for, refused
// like an unknown code.
constexpr CameraClassInfo kClasses[] = {
    {16, "ZLVL11-M-", kNone, Make<ZLVL11>},
    {60, "ZLVS01-M-", kNone, Make<ZLVS01>},
    {70, "ZLVL02-M-", kNone, Make<ZLVL02>},
    {220, "ZLVL17-M-", kNone, Make<ZLVL17>},
    {221, "ZLVL15-M-", kNone, Make<ZLVL15>},
    {361, "ZLVS05-M-", kNone, Make<ZLVS05>},
    {400, "ZLVS02-C-", kNone, Make<ZLVS02>},
    {453, "ZLVL04-C-", kNone, Make<ZLVL04>},
    {613, "ZLVL09-C-", kNone, Make<ZLVL09>},
    {890, "ZLVA01-M-", kNone, Make<ZLVA01>},
    {891, "ZLVL03-C-", kNone, Make<ZLVL03>},
    {892, "ZLVL05-M-", kNone, Make<ZLVL05>},
    {893, "ZLVL07-C-", kNone, Make<ZLVL07>},
    {894, "ZLVL08-M-", kNone, Make<ZLVL08>},
    {895, "ZLVL12-M-", kNone, Make<ZLVL12>},
    {896, "ZLVL13-M-", kNone, Make<ZLVL13>},
    {897, "ZLVL14-M-", kNone, Make<ZLVL14>},
    {898, "ZLVL10-M-", kNone, Make<ZLVL10>},
    {899, "ZLVA05-M-", kNone, Make<ZLVA05>},
    {900, "ZLVA10-Series-M-", kNone, Make<ZLVA10>},
    {901, "ZLVA03-M-", kNone, Make<ZLVA03>},
    {902, "ZLVA06-M-", kNone, Make<ZLVA06>},
    {903, "ZLVA09-Series-M-", kNone, Make<ZLVA09>},
    {905, "ZLVL06-M-", kNone, Make<ZLVL06>},
    {906, "ZLVA04-M-", kNone, Make<ZLVA04>},
    {907, "ZLVA07M-", kNone, Make<ZLVA07>},
    {908, "ZLVS04-M-", kTemplate, Make<ZLVS04>},
    {916, "ZLVA08-M-", kNone, Make<ZLVA08>},
    {930, "ZLVA02-M-", kNone, Make<ZLVA02>},
    {1001, "ZLVL16-M-", kNone, Make<ZLVL16>},
    {1006, "ZLVS12-C-", kNone, &Make<ZLVS12>},
    {2001, "ZLVL01-M-", kNone, Make<ZLVL01>},
    {3001, "ZLVU-M-", kNone, &Make<ZLVU>},
    {3002, "ZLVU01-M-", kNone, &Make<ZLVU01_M>},
    {3003, "ZLVU01-C-", kNone, &Make<ZLVU01_C>},
    {3008, "ZLVU05-", kNone, &Make<ZLVU05>},
    {3009, "ZLVU07-M-", kNone, &Make<ZLVU07_M>},
    {3010, "ZLVU07-C-", kNone, &Make<ZLVU07_C>},
    {3011, "ZLVU02-C-", kNone, &Make<ZLVU02_C>},
    {3012, "ZLVU03-C-", kNone, &Make<ZLVU03_C>},
    {3013, "ZLVU08-M-", kNone, &Make<ZLVU08_M>},
    {3014, "ZLVU02-M-", kNone, &Make<ZLVU02_M>},
    {3015, "ZLVU04-C-", kNone, &Make<ZLVU04_C>},
    {3016, "ZLVU09-", kNone, &Make<ZLVU09>},
    {4001, "ZLVT05M-", kFx3, &Make<ZLVT05M>},
    {4002, "ZLVT05C-", kFx3, &Make<ZLVT05C>},
    {4004, "ZLVK05M-", kFx3, &Make<ZLVK05M>},
    {4005, "ZLVK05C-", kFx3, &Make<ZLVK05C>},
    {4007, "ZLVT06C-", kFx3, &Make<ZLVT06C>},
    {4008, "ZLVT06M-", kFx3, &Make<ZLVT06M>},
    {4010, "ZLVK06M-", kFx3, &Make<ZLVK06M>},
    {4011, "ZLVK06C-", kFx3, &Make<ZLVK06C>},
    {4013, "ZLVT08C-", kFx3, &Make<ZLVT08C>},
    {4019, "ZLVT09C-", kFx3, &Make<ZLVT09C>},
    {4023, "ZLVK09C-", kFx3, &Make<ZLVK09C>},
    {4025, "ZLVT12C-", kFx3, &Make<ZLVT12C>},
    {4026, "ZLVT12M-", kFx3, &Make<ZLVT12M>},
    {4028, "ZLVK12M-", kFx3, &Make<ZLVK12M>},
    {4029, "ZLVK12C-", kFx3, &Make<ZLVK12C>},
    {4031, "ZLVT10C-", kFx3, &Make<ZLVT10C>},
    {4036, "ZLVN11-", kFx3, &Make<ZLVT14M>},
    {4038, "ZLVK02M-", kFx3, &Make<ZLVK02M>},
    {4039, "ZLVK02C-", kFx3, &Make<ZLVK02C>},
    {4041, "ZLVK03C-", kFx3, &Make<ZLVK03C>},
    {4043, "ZLVK13C-", kFx3, &Make<ZLVK13C>},
    {4044, "ZLVK07M-", kFx3, &Make<ZLVK07>},
    {4045, "ZLVK07C-", kFx3, &Make<ZLVK07C>},
    {4046, "ZLVDevelopDev-", kFx3, &Make<ZLVTCOMMON>},
    {4048, "ZLVK11C-", kFx3, &Make<ZLVK11C>},
    {4049, "ZLVK17-", kFx3, &Make<ZLVK17>},
    {4051, "ZLVK04C-", kFx3, &Make<ZLVK04C>},
    {4053, "ZLVK01C-", kFx3, &Make<ZLVK01C>},
    {4054, "ZLVN08-", kFx3, &Make<ZLVN08>},
    {4055, "ZLVN06-", kFx3, &Make<ZLVN06>},
    {4056, "ZLVN04-", kFx3, &Make<ZLVN04>},
    {4057, "ZLVN09-", kFx3, &Make<ZLVN09>},
    {4058, "ZLVN10-", kFx3, &Make<ZLVN10>},
    {4059, "ZLVN05-", kFx3, &Make<ZLVN05>},
    {4060, "ZLVN02-", kFx3, &Make<ZLVN02>},
    {4062, "ZLVN01C-", kFx3, &Make<ZLVN01C>},
    {4063, "ZLVN01M-", kFx3, &Make<ZLVN01M>},
    {4064, "ZLVT15-", kFx3, &Make<ZLVN07>},
    {4065, "ZLVN03-", kFx3, &Make<ZLVN03>},
    {4066, "ZLVK16C-", kFx3, &Make<ZLVK13C>},
    {4067, "ZLVN12C-", kFx3, nullptr},
    {4068, "ZLVN13C-", kFx3, nullptr},
    {4069, "ZLVN15-", kFx3, nullptr},
    {4070, "ZLVN14-", kFx3, nullptr},
    {9001, "ZLVS03-M-", kTemplate, Make<ZLVS03>},
    {9004, "ZLVS07-M-", kTemplate, Make<ZLVS07>},
    {9008, "ZLVS06-M-", kTemplate, Make<ZLVS06>},
    {9009, "ZLVS08-M-", kNone, Make<ZLVS08>},
    {9010, "ZLVS09-", kTemplate, Make<ZLVS09>},
    {9011, "ZLVS10-", kTemplate, Make<ZLVS10>},
    {9013, "ZLVS11-", kTemplate, Make<ZLVS11>},
};
static_assert(sizeof(kClasses) / sizeof(kClasses[0]) == 95, "95 camera types create an object");

// Tests may stand a class in for a camera type; checked before the table.
CameraMaker g_override[ZELVIC_FACTORY_OVERRIDES];
uint32_t g_overrideType[ZELVIC_FACTORY_OVERRIDES];

}  // namespace

const CameraClassInfo* FindCameraClass(uint32_t camType) {
  for (const CameraClassInfo& c : kClasses)
    if (c.camtype == camType) return &c;
  return nullptr;
}

void SetCameraMakerOverride(uint32_t camType, CameraMaker maker) {
  for (int i = 0; i < ZELVIC_FACTORY_OVERRIDES; i++) {
    if (g_override[i] != nullptr && g_overrideType[i] != camType) continue;
    g_overrideType[i] = camType;
    g_override[i] = maker;
    return;
  }
}

int32_t InitZELVICClass(uint32_t camType, uint32_t index) {
  ZlvLog(4, "ZELVIC", "InitZELVICClass", "InitZELVICClass(camType,index):  %d %d", camType, index);
  if (index >= ZELVIC_MAX_DEVICES) return -1;
  DeviceRecord& r = cydev[index];
  memset(r.id, 0, sizeof r.id);
  int32_t result = -1;
  const CameraClassInfo* info = FindCameraClass(camType);
  if (info != nullptr) {
    CameraMaker make = info->make;
    for (int i = 0; i < ZELVIC_FACTORY_OVERRIDES; i++)
      if (g_override[i] != nullptr && g_overrideType[i] == camType) make = g_override[i];
    r.camera = make != nullptr ? make() : nullptr;
    if (r.camera != nullptr) {
      if (info->flags & kFx3) r.camera->isfx3 = 1;
      if (info->flags & kTemplate) r.camera->usbtype = 0;
      snprintf(r.id, sizeof r.id, "%s", info->prefix);
      result = 0;
    }
  } else if (camType == 12002) {
    result = 0;
  } else {
    fprintf(stderr, "The camType %d is not correct\n", camType);
  }
  ZlvLog(4, "ZELVIC", "InitZELVICClass", "END");
  if (r.camera != nullptr) r.camera->camtype = camType;
  return result;
}
