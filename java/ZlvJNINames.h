// Exported names of the natives. The Java package of the host classes
// `ZlvFunc` and `usbfumc` is the host application's choice; the build passes
// it in JNI's mangled form (dots as '_', '_' as "_1") as
// ZELVIC_JNI_MANGLED_PREFIX, e.g. Java_com_zelvic_sdk_ for com.zelvic.sdk.
#pragma once

#ifndef ZELVIC_JNI_MANGLED_PREFIX
#define ZELVIC_JNI_MANGLED_PREFIX Java_com_zelvic_sdk_
#endif

#define ZLV_JNI_PASTE(prefix, cls, method) prefix##cls##_##method
#define ZLV_JNI_EXPAND(prefix, cls, method) ZLV_JNI_PASTE(prefix, cls, method)

// A native of ZlvFunc or usbfumc. A method name with '_' is written mangled
// ("_1" for each '_').
#define ZLVFUNC(method) ZLV_JNI_EXPAND(ZELVIC_JNI_MANGLED_PREFIX, ZlvFunc, method)
#define USBFUMC(method) ZLV_JNI_EXPAND(ZELVIC_JNI_MANGLED_PREFIX, usbfumc, method)
