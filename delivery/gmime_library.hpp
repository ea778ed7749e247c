// GMime, loaded when the first message is built rather than when the program
// starts: linked in, GMime and the GLib libraries beneath it would double the
// program's start-up time and memory for a feature that most runs never use
// (systemd loads its optional libraries the same way). Its headers give the
// types; the functions come from the library at run time.
#pragma once

#include <memory>

#define G_DISABLE_CAST_CHECKS  // casts are plain casts: no GType calls to load
#include <gmime/gmime.h>

namespace fernapp {

// The functions of GMime, GObject and GLib that building a message, and
// reading the attachments of one, call.
#define FERNAPP_GMIME_FUNCTIONS(X)               \
    X(g_mime_init)                               \
    X(g_mime_message_new)                        \
    X(g_mime_message_add_mailbox)                \
    X(g_mime_message_set_message_id)             \
    X(g_mime_object_set_header)                  \
    X(g_mime_object_get_header_list)             \
    X(g_mime_header_list_get_header)             \
    X(g_mime_header_set_raw_value)               \
    X(g_mime_object_get_content_disposition)     \
    X(g_mime_content_disposition_get_parameters) \
    X(g_mime_object_get_content_type)            \
    X(g_mime_content_type_get_parameters)        \
    X(g_mime_param_list_get_parameter)           \
    X(g_mime_param_set_charset)                  \
    X(g_mime_message_set_date)                   \
    X(g_mime_message_set_mime_part)              \
    X(g_mime_text_part_new_with_subtype)         \
    X(g_mime_text_part_set_text)                 \
    X(g_mime_object_encode)                      \
    X(g_mime_object_set_content_type_parameter)  \
    X(g_mime_object_set_disposition)             \
    X(g_mime_object_write_to_stream)             \
    X(g_mime_part_new_with_type)                 \
    X(g_mime_part_set_filename)                  \
    X(g_mime_part_set_content_encoding)          \
    X(g_mime_part_set_content)                   \
    X(g_mime_multipart_new_with_subtype)         \
    X(g_mime_multipart_add)                      \
    X(g_mime_stream_mem_new)                     \
    X(g_mime_stream_mem_new_with_buffer)         \
    X(g_mime_stream_mem_get_byte_array)          \
    X(g_mime_data_wrapper_new_with_stream)       \
    X(g_object_unref)                            \
    X(g_base64_encode)                           \
    X(g_free)                                    \
    X(g_date_time_new_from_unix_utc)             \
    X(g_date_time_unref)                         \
    X(g_mime_parser_new_with_stream)             \
    X(g_mime_parser_construct_message)           \
    X(g_mime_message_foreach)                    \
    X(g_mime_part_get_type)                      \
    X(g_type_check_instance_is_a)                \
    X(g_mime_part_get_filename)                  \
    X(g_mime_part_get_content)                   \
    X(g_mime_data_wrapper_write_to_stream)

struct GMimeLibrary {
#define FERNAPP_GMIME_POINTER(name) decltype(&::name) name = nullptr;
    FERNAPP_GMIME_FUNCTIONS(FERNAPP_GMIME_POINTER)
#undef FERNAPP_GMIME_POINTER
};

// The library, loaded and initialised on the first call. Throws
// DeliveryError when it cannot be loaded.
const GMimeLibrary& gmime_library();

// Ends a GObject's reference when it goes.
struct GObjectUnref {
    void operator()(gpointer object) const { gmime_library().g_object_unref(object); }
};
template <class T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

}  // namespace fernapp
