// Serialisation of a parsed URL and the parts the `URL` getters expose.

#include "core/url.h"

namespace hx {

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::hostname() const { return host ? host->text : std::string(); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

// Without a host the port is left out too, and the result is empty.
std::string Url::host_port() const {
  if (!host) return {};
  return port ? host->text + ":" + std::to_string(*port) : host->text;
}

std::string Url::pathname() const {
  // An opaque path is kept whole in path[0] and gets no leading slash.
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

// A query that is present but empty gives "" here, while href() still writes its "?". hash()
// treats an empty fragment the same way.
std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::string Url::href() const {
  std::string out = scheme;
  out += ':';
  if (host) {
    out += "//";
    if (has_credentials()) {
      out += username;
      // The colon appears only with a password, so a user name alone gives "user@".
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += host->text;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // "web+demo:/.//not-a-host": keeps a path that starts with "//" from
    // reading back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

}  // namespace hx
