"""Pages of host names on the loopback, without touching the machine's own
configuration: a hosts file of the test's own, bind-mounted over /etc/hosts
in a mount namespace that only the program under test (and the engine's
processes it starts) lives in. Needs root, as the tests run.

    hosts = NamedHosts(folder, {"evil.test": "127.0.0.1"})
    Check(hosts.launcher(program, folder), ...)      # a program file that runs PROGRAM so
    subprocess.Popen(hosts.wrap([program, ...]))    # or any command line

The program keeps its process id (unshare and the shell exec it), so that
tests which look for its windows or read its memory by id still find it.
"""
import os
import shlex
import stat


class NamedHosts:
    def __init__(self, folder, names):
        self.path = os.path.join(folder, "hosts")
        with open(self.path, "w") as f:
            f.write("127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n")
            for name, address in names.items():
                f.write("%s %s\n" % (address, name))

    def wrap(self, argv):
        """The command line that runs `argv` with the test's hosts file."""
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /etc/hosts && exec "$@"', self.path] + list(argv)

    def launcher(self, program, folder):
        """A program file in `folder` that runs `program` with its arguments and the test's hosts file."""
        path = os.path.join(folder, "with-hosts-" + os.path.basename(program))
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % " ".join(shlex.quote(a) for a in self.wrap([program])))
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path
