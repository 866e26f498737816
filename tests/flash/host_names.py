"""Pages of host names on the loopback, without touching the machine's own
configuration.

A test names its hosts (evil.test, victim.test, ...) and the loopback address
each leads to; a program it starts through `wrap` runs in a mount namespace of
its own, where a hosts file of the test's is bound over /etc/hosts. The
engine's processes, which the program starts, see the same names; nothing
outside sees them, and the binding ends with the program. Needs root (the
tests run as root) and unshare(1) from util-linux.

    names = HostNames(folder, {"evil.test": "127.0.0.5", "victim.test": "127.0.0.6"})
    subprocess.Popen(names.wrap([program]), ...)

A server for such a name listens on its address (flash_tests.Server(root,
"127.0.0.5")), and its pages are addressed by the name
(server.url("game.html", host="evil.test")).
"""
import os


class HostNames:
    """A hosts file of the test's own: localhost as usual, and `names`."""

    def __init__(self, folder, names):
        self.names = dict(names)
        self.path = os.path.join(folder, "hosts")
        lines = ["127.0.0.1 localhost", "::1 localhost ip6-localhost ip6-loopback"]
        lines += ["%s %s" % (address, name) for name, address in sorted(self.names.items())]
        with open(self.path, "w") as f:
            f.write("\n".join(lines) + "\n")

    def wrap(self, argv):
        """The command that runs argv with these names. unshare keeps its
        process id through to the program (it and sh exec), so the program's
        windows are found by the pid of the process started."""
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /etc/hosts && exec "$@"', self.path] + list(argv)
