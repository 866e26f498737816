"""The socket bridge's contract: what both programs' bridges answer a page,
one list for both. socket_bridge_contract.py runs every case against a
bridge host (the Linux bridge in tests/flash/socket_bridge_host, the Windows
bridge in flash_socket_host.exe under Wine), speaking to it as an engine
would, with policy and game servers of its own on 127.0.0.1.

Three kinds of case:
  HANDSHAKES  a request and the HTTP status it gets before any WebSocket
              (101: the WebSocket opens);
  DECISIONS   a request whose WebSocket opens, what its servers are, and how
              the bridge ends it: the close code, whether it said
              "connected", whether the target's port was reached or asked,
              what was handed to the view;
  SCENARIOS   the cases that take several steps (bytes both ways, the page
              or the view going, the limit of a view), by name, each with
              what it expects.
"""

LOOPBACK_PAGE = "http://127.0.0.1:8000"  # a page of the loopback may reach the loopback
PUBLIC_PAGE = "https://game.example.com"  # a page of a name reaches public addresses only

# Policies, as (domain, to-ports); "{port}" is the target's port.
EVERYONE = ("*", "*")
LOOPBACK_ANY_PORT = ("127.0.0.1", "*")
LOOPBACK_TARGET = ("127.0.0.1", "{port}")
ANOTHER_DOMAIN = ("game.example.com", "*")
OTHER_PORTS = ("127.0.0.1", "1-2")
NOT_A_POLICY = "not a policy"  # "<html>hello</html>" and its zero byte
SILENT = "silent"  # takes the question and never answers
HOLD = "hold"  # takes the question and holds it until the bridge lets go

# The paths of the handshakes: forms of view 1's address.
#   own: the view's address; no-secret: without the run's secret; zero-secret:
#   another secret; short-secret: the secret cut short; view-99: a view that
#   never was; number-only: "/secret/1"; number-dash: "/secret/1-";
#   other-key: view 1 with view 2's key; short-key: the key cut short.
# Queries: "target" is host=127.0.0.1&port=<the game's port>; any other is
# sent as written, "{port}" being the game's port.
HANDSHAKES = [
    ("the view's own address, a page of the loopback", "own", LOOPBACK_PAGE, "target", 101),
    ("any web page's origin is taken: the reach rule and the policy decide", "own", "http://evil.example",
     "target", 101),
    ("no secret", "no-secret", LOOPBACK_PAGE, "target", 404),
    ("another secret", "zero-secret", LOOPBACK_PAGE, "target", 404),
    ("the secret cut short", "short-secret", LOOPBACK_PAGE, "target", 404),
    ("a view that never was", "view-99", LOOPBACK_PAGE, "target", 404),
    ("a view's number alone", "number-only", LOOPBACK_PAGE, "target", 404),
    ("a view's number without its key", "number-dash", LOOPBACK_PAGE, "target", 404),
    ("another view's key", "other-key", LOOPBACK_PAGE, "target", 404),
    ("the key cut short", "short-key", LOOPBACK_PAGE, "target", 404),
    ("no Origin", "own", None, "target", 403),
    ("the origin of no web page", "own", "null", "target", 403),
    ("a file's origin", "own", "file://", "target", 403),
    ("an extension's origin", "own", "chrome-extension://abcdef", "target", 403),
    ("another scheme", "own", "ftp://127.0.0.1", "target", 403),
    ("an address, not an origin", "own", LOOPBACK_PAGE + "/game.html", "target", 403),
    ("a host that is no name", "own", LOOPBACK_PAGE, "host=a%20b&port={port}", 400),
    ("no host", "own", LOOPBACK_PAGE, "port={port}", 400),
    ("the host given twice", "own", LOOPBACK_PAGE, "host=127.0.0.1&host=10.0.0.1&port={port}", 400),
    ("no port", "own", LOOPBACK_PAGE, "host=127.0.0.1", 400),
    ("a port written with a leading zero", "own", LOOPBACK_PAGE, "host=127.0.0.1&port=0{port}", 400),
    ("a port beyond 65535", "own", LOOPBACK_PAGE, "host=127.0.0.1&port=65536", 400),
]

# What one WebSocket gets. Fields (all but name and code may be left out):
#   master        the master policy port's answer (a policy, SILENT, or None:
#                 closed unanswered); one master serves every case of a
#                 bridge, which remembers its answer, so it names no port
#   target        "game": a server of the test's own, answering policy
#                 questions with target_policy and echoing game bytes;
#                 "closed": a port where nothing listens; "full": a listener
#                 whose queue is full, which never answers a connection
#   host          the host asked for (default 127.0.0.1)
#   origin        the request's Origin (default LOOPBACK_PAGE)
#   want          a wish instead of a connection
#   connect_ms    the connection's time on the bridge (default 20000)
#   early         bytes the page sends before "connected"
#   code          the close code (None: still open once "connected" came)
#   connected     whether the bridge said "connected" first (default False)
#   reached       whether the target's port saw a game connection (default False)
#   target_asked  whether the target's port was asked for its policy (True,
#                 False, or None: either)
#   master_asked  whether the master was asked (None: either)
#   granted       the pairs handed to view 1 (None: not looked at)
#   within_ms     the close comes within this time
#   after_ms      and not before this time
# Every case ends with the view holding no connection.
DECISIONS = [
    dict(name="the master grants: connected", master=LOOPBACK_ANY_PORT, code=None, connected=True, reached=True,
         target_asked=False),
    dict(name="no policy anywhere: the port is never reached", master=None, target_policy=None, code=4403,
         target_asked=True),
    dict(name="a policy for another domain refuses", master=ANOTHER_DOMAIN, target_policy=ANOTHER_DOMAIN,
         code=4403, target_asked=True),
    dict(name="a policy for other ports refuses", master=OTHER_PORTS, target_policy=OTHER_PORTS, code=4403,
         target_asked=True),
    dict(name="bytes that are no policy refuse", master=None, target_policy=NOT_A_POLICY, code=4403,
         target_asked=True),
    dict(name="the target port's own policy grants where the master is silent on it", master=None,
         target_policy=LOOPBACK_TARGET, code=None, connected=True, reached=True, target_asked=True),
    dict(name="a loopback target from a page of a public name is refused before any question",
         master=EVERYONE, target_policy=EVERYONE, origin=PUBLIC_PAGE, code=4403, target_asked=False,
         master_asked=False),
    dict(name="a loopback target from a page of a public name on a port of its own, likewise", master=EVERYONE,
         target_policy=EVERYONE, origin="https://evil.test:18080", code=4403, target_asked=False,
         master_asked=False),
    dict(name="a wish from a page of a public name is refused before any question, and not handed over",
         master=EVERYONE, target_policy=EVERYONE, origin="https://evil.test:18080", want=True, code=4403,
         target_asked=False, master_asked=False, granted=[]),
    dict(name="a wish from a page of a public name over http, likewise", master=EVERYONE, target_policy=EVERYONE,
         origin="http://games.example.com", want=True, code=4403, target_asked=False, master_asked=False,
         granted=[]),
    dict(name="control: the same target from a page of the loopback connects", master=EVERYONE,
         target_policy=EVERYONE, code=None, connected=True, reached=True),
    dict(name="a wish granted: closed with 1000, handed to the view, never connected", master=LOOPBACK_ANY_PORT,
         want=True, code=1000, granted=["127.0.0.1 {port}"]),
    dict(name="a wish refused: as a connection would be, and not handed over", master=None, target_policy=None,
         want=True, code=4403, target_asked=True, granted=[]),
    dict(name="nothing the page sends before \"connected\" goes anywhere", master=SILENT, early=b"too early",
         code=4400),
    dict(name="an unreachable port fails at once", master=LOOPBACK_ANY_PORT, target="closed", code=4502,
         within_ms=3000),
    dict(name="a name that does not resolve", master=LOOPBACK_ANY_PORT, host="no-such-host.invalid", code=4404),
    dict(name="no decision within the connection's time: a silent master", master=SILENT, connect_ms=1000,
         code=4504),
    dict(name="no connection within the connection's time: a host that never answers", master=LOOPBACK_ANY_PORT,
         target="full", connect_ms=1500, code=4504, after_ms=1400),
]

# Cases of several steps; socket_bridge_contract.py has one function for each.
SCENARIOS = [
    ("relay", "every byte value travels both ways unchanged; the page's close ends the server's connection "
              "(1000), and the view then holds none"),
    ("server-closes", "a server that answers and closes: its last bytes, then 1000"),
    ("message-bound", "a message of a megabyte is relayed; a larger one ends the connection (1009 where its "
                      "close reaches the page) and sends nothing of it"),
    ("master-remembered", "the master is asked once for three connections, and the target port not at all"),
    ("silence-forgotten", "a host without a policy is not asked again at once, but is once its silence is "
                          "forgotten"),
    ("wish-ends-with-page", "a wish being decided ends with its page (1001) at once, its policy question "
                            "too, and is never handed over"),
    ("page-goes", "a view's connections end with its page (1001), another view's stay; a view that ends is "
                  "served no more (404)"),
    ("view-limit", "16 connections per view: the 17th, and a wish, get 503; another view is not touched"),
    ("broken-frame", "a frame that breaks the protocol ends the WebSocket (1002)"),
    ("loopback-only", "the bridge listens on 127.0.0.1 only"),
    ("program-ends", "every connection ends with the program"),
]
