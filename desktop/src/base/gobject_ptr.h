// The owner of a GLib object held past one scope (members, results). For the
// modules that link GLib; locals use g_autoptr and g_autofree. Any thread, as
// the object itself allows.
#pragma once

#include <glib-object.h>

#include <memory>

namespace brindal {

// How each kind of object is let go: GObjects by their reference count, the
// reference-counted GLib structures by their own unref.
template <typename T>
struct GLibUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <>
struct GLibUnref<GBytes> {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
template <>
struct GLibUnref<GUri> {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
template <>
struct GLibUnref<GVariant> {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
template <>
struct GLibUnref<GMainContext> {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
template <>
struct GLibUnref<GSource> {
    void operator()(GSource* source) const { g_source_unref(source); }
};

// Move-only; adopts the reference it is given (take a new one with
// g_object_ref first when the object is only borrowed).
template <typename T>
using GObjectPtr = std::unique_ptr<T, GLibUnref<T>>;

}  // namespace brindal
