#!/usr/bin/env python3
"""Runs a small ctest project whose tests pass, fail once, fail always and time
out once, with the retries scripts/test gives, and checks that scripts/test-report
lists exactly the tests passed on a retry, each with the line that says what failed.

    check_test_report.py TEST_REPORT_SCRIPT
"""
import pathlib
import subprocess
import sys
import tempfile

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(retries NONE)
enable_testing()
# Each flaky test fails while its marker file is missing, and makes it.
function(flaky name first_run)
  string(MAKE_C_IDENTIFIER "${name}" marker)
  add_test(NAME ${name} COMMAND sh -c "if [ -f ${marker}.ran ]; then exit 0; fi; touch ${marker}.ran; ${first_run}")
endfunction()
flaky(FlakyAssertion "echo 'Running main() from gtest_main.cc'; echo 'test.cpp:12: Failure'; echo 'Expected equality'; exit 1")
flaky(FlakyLeak "echo 'noise'; echo '==7==ERROR: LeakSanitizer: detected memory leaks' >&2; exit 1")
flaky(FlakySilent "exit 3")
flaky(FlakyTracer "echo '[  PASSED  ] 1 test.'; echo 'Tracer caught signal 11: addr=0x24a8' >&2; exit 1")
flaky(FlakyTimeout "sleep 5")
set_tests_properties(FlakyTimeout PROPERTIES TIMEOUT 1)
add_test(NAME Steady COMMAND true)
# As GoogleTest's discovery names a parameterised test.
flaky("Table/Flaky.Parameterised/Once  # GetParam() = 0.5 ... ." "echo 'test.cpp:3: Failure'; exit 1")
# Two parameterised tests whose names start alike: one fails once, the other always.
flaky("Table/Twins.Case/0  # GetParam() = 1-byte object <01>" "echo 'test.cpp:4: Failure'; exit 1")
add_test(NAME "Table/Twins.Case/1  # GetParam() = 1-byte object <02>" COMMAND sh -c "exit 1")
add_test(NAME Broken COMMAND sh -c "echo 'test.cpp:9: Failure'; exit 1")
"""

EXPECTED = {
    "FlakyAssertion": "test.cpp:12: Failure",
    "FlakyLeak": "==7==ERROR: LeakSanitizer: detected memory leaks",
    "FlakySilent": "Failed",
    "FlakyTracer": "Tracer caught signal 11: addr=0x24a8",
    "FlakyTimeout": "Timeout",
    "Table/Twins.Case/0  # GetParam() = 1-byte object <01>": "test.cpp:4: Failure",
    "Table/Flaky.Parameterised/Once  # GetParam() = 0.5 ... .": "test.cpp:3: Failure",
}


def main(argv):
    report = argv[1]
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "CMakeLists.txt").write_text(PROJECT)
        subprocess.run(["cmake", "-S", root, "-B", root / "build"], check=True, stdout=subprocess.DEVNULL)
        log, junit = root / "ctest.log", root / "results.xml"
        subprocess.run(["ctest", "--test-dir", root / "build", "--output-on-failure", "--parallel", "4",
                        "--repeat", "until-pass:3", "--output-junit", junit, "--output-log", log],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        printed = subprocess.run([report, junit, log], check=True, capture_output=True, text=True).stdout
    lines = printed.splitlines()
    header = f"Tests passed only on a retry: {len(EXPECTED)}"
    if header not in lines:
        print(f"no line {header!r} in:\n{printed}")
        return 1
    listed = lines[lines.index(header) + 1:lines.index(header) + 1 + len(EXPECTED)]
    for line, (name, failure) in zip(listed, sorted(EXPECTED.items())):
        if not (line.startswith(f"  {name} (failed 1x first): ") and failure in line):
            print(f"expected {name} with {failure!r}, got {line!r} in:\n{printed}")
            return 1
    if "Broken" in printed.split(header)[1] or "Steady" in printed.split(header)[1]:
        print(f"a test that did not pass on a retry is listed:\n{printed}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
