/*
 * Deleters that let unique_ptr own GLib handles, pairing each kind with its matching release
 * function.
 */
#pragma once
#include <glib-object.h>

#include <memory>

namespace qk::platform::gtk {

// Owners of GLib handles: each releases its one reference or allocation.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
// Adopts a reference the caller already holds and adds none, so a borrowed object needs
// g_object_ref before it goes in.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Has no null check because g_free accepts null.
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes != nullptr) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace qk::platform::gtk
