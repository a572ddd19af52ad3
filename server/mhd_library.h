// mhd_library.h: libmicrohttpd, loaded when `swftext serve` starts.
//
// swftext runs once per movie from scripts, and libmicrohttpd brings
// GnuTLS and a dozen libraries more with it: linked the usual way, every
// run would map and relocate them for nothing. So the server loads it with
// dlopen (as the inflater loads ISA-L), and calls it through this table,
// whose members take the types of the declarations in <microhttpd.h>.
#pragma once

#include <microhttpd.h>

#include <string>

namespace swftext::serve {

struct MhdLibrary {
  decltype(&MHD_start_daemon) start_daemon;
  decltype(&MHD_stop_daemon) stop_daemon;
  decltype(&MHD_quiesce_daemon) quiesce_daemon;
  decltype(&MHD_get_daemon_info) get_daemon_info;
  decltype(&MHD_lookup_connection_value) lookup_connection_value;
  decltype(&MHD_get_connection_values) get_connection_values;
  decltype(&MHD_get_connection_info) get_connection_info;
  decltype(&MHD_create_response_from_buffer) create_response_from_buffer;
  decltype(&MHD_create_response_from_callback) create_response_from_callback;
  decltype(&MHD_add_response_header) add_response_header;
  decltype(&MHD_queue_response) queue_response;
  decltype(&MHD_destroy_response) destroy_response;
};

// The table, or null with *error set when the library cannot be loaded.
// Thread-safe; loads once per process.
const MhdLibrary* LoadMhd(std::string* error);

}  // namespace swftext::serve
