#pragma once

// The three questions the shell asks about a page address, side by side so
// that they are read, changed and tested together:
//
//   is_command_page      may the page call the shell's commands?
//   is_internal_address  does the address stay inside the main window?
//   is_media_page        is the page given the microphone and the camera?
//
// All three read the address through the same URL parser, so letter case,
// international and full-width host forms, percent-escapes and default ports
// are judged alike, and user information never matters (it is not part of a
// page's origin). They differ only where their purposes do:
//
//   address                               commands  window  media
//   https on a service host               yes       yes     yes
//   https, service host, another port     no        yes     no
//   http on a service host                no        yes     no
//   service host with trailing dots       no        yes     no
//   http on localhost or 127.0.0.1        no        no      yes   (a development client)
//   the shell's own content origin        yes       yes     yes
//   other addresses of the shell's scheme no        yes     no    (its failure page)
//   blob: made by a trusted page          yes       no      yes   (it has that page's origin)
//   data:, about:, file:, other schemes   no        no      no
//
// Commands and media compare origins exactly, as the browser keeps them
// apart; the window only keeps out addresses that are not the service at
// all, so that a link to the service in another form stays in it.

#include <string>
#include <string_view>

#include "core/config.h"
#include "core/url.h"

namespace hx {

// The page origin as a browser serialises it: "scheme://host" with ":port"
// when the port is not the scheme's default; a blob: address has the origin
// of the address it wraps. "null" for an opaque origin (data:, about:,
// file:, and anything that does not parse).
std::string url_origin(const Url& url);
std::string page_origin(std::string_view address);

bool is_command_page(const Config& config, const Url& url);
bool is_internal_address(const Url& url, const Config& config);
bool is_media_page(const Config& config, const Url& url);

}  // namespace hx
