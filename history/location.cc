// Where a connection text points, as the history names a run's server and database.
#include <cstdlib>

#include "db/text.h"
#include "veriprog/history.h"

namespace veriprog::history {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// "postgresql://user:secret@host:5432/ledger?..." -> host:5432 and ledger.
void FromUri(std::string_view uri, Scope& scope) {
  uri.remove_prefix(uri.find("://") + 3);
  const auto end = uri.find_first_of("/?");
  std::string_view authority = uri.substr(0, end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  scope.server = std::string(authority);
  if (end != std::string_view::npos && uri[end] == '/') {
    const std::string_view rest = uri.substr(end + 1);
    scope.database = std::string(rest.substr(0, rest.find('?')));
  }
}

// Key=value parts separated by `separator` (libpq: blanks; ODBC: ';'), keys without case.
std::string Value(std::string_view text, char separator, std::initializer_list<const char*> keys) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (const auto eq = part.find('='); eq != std::string_view::npos) {
      const std::string key = db::ToUpperAscii(db::Trim(part.substr(0, eq)));
      for (const char* k : keys) {
        if (key == k) {
          std::string_view v = db::Trim(part.substr(eq + 1));
          if (v.size() >= 2 && (v.front() == '{' || v.front() == '\''))
            v = v.substr(1, v.size() - 2);
          return std::string(v);
        }
      }
    }
    start = end + 1;
  }
  return "";
}

}  // namespace

void LocateConnection(std::string_view text, Scope& scope) {
  text = db::Trim(text);
  if (text.find("://") != std::string_view::npos) {
    FromUri(text, scope);
  } else if (const std::string upper = db::ToUpperAscii(text);
             upper.find("DRIVER=") != std::string::npos ||
             upper.find("DSN=") != std::string::npos) {
    scope.server = Value(text, ';', {"SERVER", "SERVERNAME", "ADDRESS"});
    if (scope.server.empty()) scope.server = "DSN " + Value(text, ';', {"DSN", "FILEDSN"});
    scope.database = Value(text, ';', {"DATABASE", "INITIAL CATALOG"});
  } else {
    scope.server = Value(text, ' ', {"HOST", "HOSTADDR"});
    if (const std::string port = Value(text, ' ', {"PORT"}); !port.empty())
      scope.server += ":" + port;
    scope.database = Value(text, ' ', {"DBNAME"});
  }
  // libpq fills what the text leaves out from its environment.
  if (scope.server.empty()) scope.server = Env("PGHOST");
  if (scope.database.empty()) scope.database = Env("PGDATABASE");
}

}  // namespace veriprog::history
