"""Builds the Python module's compiled half, adasmooth._core, with the project's own CMake build.

The module is compiled as the program is, with the same options (the
floating-point results are fixed to the last bit), for the interpreter that
runs this script.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        source = Path(__file__).resolve().parent
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "-S", str(source), "-B", str(build),
                        "-DCMAKE_BUILD_TYPE=Release",
                        "-DADASMOOTH_BUILD_TESTS=OFF", "-DADASMOOTH_BUILD_BENCH=OFF",
                        "-DADASMOOTH_BUILD_PYTHON=ON", "-DADASMOOTH_PYTHON_REQUIRED=ON",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "adasmooth_python",
                        "--parallel", jobs], check=True)
        built = sorted((build / "python" / "adasmooth").glob("_core*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build left {len(built)} modules _core*.so, not one")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[Extension("adasmooth._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
