#include "platform/page_saves.h"

namespace wgs::pagesaves {

const char* const kWorldName = "webgame-shell-saves";

const char* const kMovieHostsScript =
    "const hosts = [];"
    "const add = (address, base) => {"
    "  if (hosts.length >= limit || typeof address !== 'string' || address === '') return;"
    "  let host;"
    "  try { host = new URL(address, base).hostname; } catch (e) { return; }"
    "  if (host !== '' && host.length <= 255 && !hosts.includes(host)) hosts.push(host);"
    "};"
    "add(page);"
    "const visit = (doc, depth) => {"
    "  for (const element of doc.querySelectorAll('*')) {"
    "    const name = element.localName;"
    "    if (name === 'embed' || name === 'object' || /^ruffle-(player|embed|object)(-\\d+)?$/.test(name)) {"
    "      let movie = element.getAttribute('src') || element.getAttribute('data');"
    "      if (!movie) {"
    "        const param = element.querySelector(\"param[name='movie' i], param[name='src' i]\");"
    "        if (param) movie = param.getAttribute('value');"
    "      }"
    "      add(movie, doc.baseURI);"
    "    } else if ((name === 'iframe' || name === 'frame') && depth < 8) {"
    "      let inner = null;"
    "      try { inner = element.contentDocument; } catch (e) {}"
    "      if (inner) visit(inner, depth + 1);"
    "    }"
    "  }"
    "};"
    "visit(document, 0);"
    "return hosts;";

const char* const kStopPlayersScript =
    "for (const player of document.querySelectorAll('*')) {"
    "  if (/^ruffle-(player|embed|object)(-\\d+)?$/.test(player.localName)) player.remove();"
    "}";

}  // namespace wgs::pagesaves
