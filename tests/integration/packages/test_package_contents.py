#!/usr/bin/python3
"""The packages built from build/: names, versions, files, dependencies and markers."""

import os
import subprocess
import tempfile
import unittest

SOURCE = os.environ["BRINDAL_SOURCE_DIR"]
BUILD = os.environ["BRINDAL_BUILD_DIR"]
APP_ID = "com.pellatov.brindal"
FILES = [
    "/usr/bin/brindal-desktop",
    f"/usr/share/applications/{APP_ID}.desktop",
    f"/usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
    f"/usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
    f"/usr/share/icons/hicolor/32x32/apps/{APP_ID}.png",
    f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
]
# Debian 12's packages and the sonames behind them: linked ones and the tray
# library that the program opens at run time.
LIBRARIES = {
    "libwebkit2gtk-4.1-0": "libwebkit2gtk-4.1.so.0()(64bit)",
    "libjavascriptcoregtk-4.1-0": "libjavascriptcoregtk-4.1.so.0()(64bit)",
    "libsoup-3.0-0": "libsoup-3.0.so.0()(64bit)",
    "libgtk-3-0": "libgtk-3.so.0()(64bit)",
    "libglib2.0-0": "libglib-2.0.so.0()(64bit)",
    "libsodium23": "libsodium.so.23()(64bit)",
    "libarchive13": "libarchive.so.13()(64bit)",
    "libidn2-0": "libidn2.so.0()(64bit)",
    "libbrotli1": "libbrotlidec.so.1()(64bit)",
    "libayatana-appindicator3-1": "libayatana-appindicator3.so.1()(64bit)",
}


def run(*argv, cwd=None):
    return subprocess.run(argv, check=True, capture_output=True, text=True, cwd=cwd,
                          env=dict(os.environ, HOME=cwd or os.environ.get("HOME", "/"))).stdout


def marker(executable):
    """The byte of the program's .bundle_type section."""
    with tempfile.NamedTemporaryFile() as out:
        run("objcopy", "--dump-section", f".bundle_type={out.name}", executable, os.devnull)
        return out.read()


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.dir = cls.work.name
        info = run(os.path.join(BUILD, "brindal-package-info"))
        cls.info = dict(line.split("=", 1) for line in info.splitlines())
        built = run(os.path.join(SOURCE, "desktop", "packaging", "build_packages.sh"), BUILD,
                    os.path.join(cls.dir, "packages")).split()
        cls.deb, cls.rpm = built
        cls.checks = subprocess.run([os.path.join(SOURCE, "desktop", "packaging", "check_packages.sh"),
                                     os.path.join(cls.dir, "packages")], capture_output=True, text=True,
                                    env=dict(os.environ, HOME=cls.dir))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_names_and_versions_come_from_the_program(self):
        self.assertEqual(("brindal", "Brindal", "com.pellatov.brindal", "brindal-desktop"),
                         tuple(self.info[k] for k in ("package", "product_name", "identifier", "executable")))
        version = self.info["version"]
        self.assertEqual(f"brindal_{version}_amd64.deb", os.path.basename(self.deb))
        self.assertEqual(f"brindal-{version}-1.x86_64.rpm", os.path.basename(self.rpm))
        self.assertEqual(f"brindal {version} amd64 net",
                         run("dpkg-deb", "-W", "--showformat=${Package} ${Version} ${Architecture} ${Section}",
                             self.deb))
        self.assertEqual(f"brindal {version} 1 x86_64",
                         run("rpm", "-qp", "--qf", "%{NAME} %{VERSION} %{RELEASE} %{ARCH}", self.rpm, cwd=self.dir))

    def test_both_hold_the_program_entry_icons_and_metainfo(self):
        deb_files = sorted(line.split()[-1].lstrip(".") for line in run("dpkg-deb", "-c", self.deb).splitlines()
                           if not line.startswith("d"))
        self.assertEqual(sorted(FILES + ["/usr/share/doc/brindal/changelog.gz",
                                         "/usr/share/doc/brindal/copyright"]), deb_files)
        self.assertEqual(FILES, run("rpm", "-qlp", self.rpm, cwd=self.dir).split())

    def test_dependencies_name_the_libraries_it_links_and_the_tray_library(self):
        depends = [d.split()[0] for d in run("dpkg-deb", "-f", self.deb, "Depends").split(",")]
        requires = run("rpm", "-qp", "--requires", self.rpm, cwd=self.dir).split("\n")
        for deb_name, soname in LIBRARIES.items():
            self.assertIn(deb_name, depends)
            self.assertIn(soname, requires)

    def test_each_program_carries_its_own_installation_kind(self):
        root = os.path.join(self.dir, "unpacked")
        os.makedirs(os.path.join(root, "deb"))
        os.makedirs(os.path.join(root, "rpm"))
        run("dpkg-deb", "-x", self.deb, os.path.join(root, "deb"))
        subprocess.run(f"rpm2cpio '{self.rpm}' | cpio -idm --quiet", shell=True, check=True,
                       cwd=os.path.join(root, "rpm"))
        self.assertEqual(b"\x00", marker(os.path.join(root, "deb", "usr", "bin", "brindal-desktop")))
        self.assertEqual(b"\x01", marker(os.path.join(root, "rpm", "usr", "bin", "brindal-desktop")))
        self.assertEqual(b"\xff", marker(os.path.join(BUILD, "brindal-desktop")))
        with open(os.path.join(root, "deb", "usr", "share", "applications", f"{APP_ID}.desktop")) as f:
            entry = f.read()
        self.assertIn("\nExec=brindal-desktop\n", entry)  # no %U: the program takes no addresses

    def test_lintian_and_the_validators_accept_them(self):
        self.assertEqual(0, self.checks.returncode, self.checks.stdout + self.checks.stderr)
        self.assertNotRegex(self.checks.stdout, r"(?m)^E: ")


if __name__ == "__main__":
    unittest.main(verbosity=2)
