#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace crvn::test {

// The X atom of that name (made when missing); XCB_ATOM_NONE on failure.
inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

}  // namespace crvn::test
