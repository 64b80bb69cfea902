"""The module as make install puts it in place: in the folder Debian's python searches for the
prefix, with its stub, linked with the installed libquorble; a program run from there with
PYTHONPATH writes quorble-print's texts for every example."""

import os
import re
import subprocess
import sys

import pytest

import quorble
from support import BUILD_DIR, SOURCE_DIR, EXAMPLES


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["cmake", "--install", str(BUILD_DIR)], check=True, stdout=subprocess.DEVNULL,
                   env={**os.environ, "DESTDIR": str(root)})
    prefix = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$",
                       (BUILD_DIR / "CMakeCache.txt").read_text(), re.M).group(1)
    return root, prefix


def test_the_module_is_where_debians_python_looks_for_the_prefix(installed):
    root, prefix = installed
    version = f"python3.{sys.version_info.minor}" if prefix != "/usr" else "python3"
    folder = f"{prefix}/lib/{version}/dist-packages"
    assert folder in sys.path
    module = os.path.basename(quorble.__file__)
    assert sorted(os.listdir(f"{root}{folder}")) == sorted([module, "quorble.pyi"])
    dynamic = subprocess.run(["readelf", "-d", f"{root}{folder}/{module}"], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
    assert "Shared library: [libquorble.so.1]" in dynamic
    assert "RPATH" not in dynamic and "RUNPATH" not in dynamic, "it finds the installed library"


def test_a_program_from_the_installed_tree_writes_quorble_prints_texts(installed):
    root, prefix = installed
    version = f"python3.{sys.version_info.minor}" if prefix != "/usr" else "python3"
    library = subprocess.run(["find", root, "-name", "libquorble.so.1"], check=True,
                             stdout=subprocess.PIPE, text=True).stdout.split()
    environment = {**os.environ, "PYTHONPATH": f"{root}{prefix}/lib/{version}/dist-packages",
                   "LD_LIBRARY_PATH": os.path.dirname(library[0])}
    print_program = f"{root}{prefix}/bin/quorble-print"
    for example in EXAMPLES:
        installed_example = f"{root}{prefix}/share/quorble/examples/{example.name}"
        for word in ("abc", "café", ""):
            mine = subprocess.run([sys.executable, SOURCE_DIR / "tests/python/print_texts.py",
                                   installed_example, word, "40"], env=environment, check=True,
                                  stdout=subprocess.PIPE, cwd="/").stdout
            theirs = subprocess.run([print_program, "-n", "40", "-s", word, installed_example],
                                    check=True, stdout=subprocess.PIPE).stdout
            assert mine == theirs, (example.name, word)
