#!/usr/bin/python3
"""What the screen reader test takes for the list's size and for Orca's
version, against what Orca may say: a pattern that took any size would pass a
list that holds the wrong lines, and a version misread forgives a fault of
another Orca."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orca_driver  # noqa: E402


class ListEnteredTest(unittest.TestCase):
    # (tag, lines the list holds, lines when first entered, Orca's major
    # version, what was heard, whether it is taken)
    ROWS = [
        ("size_the_list_has", 6, 3, 43, "Eredmények | List with 6 items", True),
        ("size_in_one_utterance", 6, 3, 43, "Eredmények List with 6 items", True),
        ("first_size_refused_under_43", 6, 3, 43, "Eredmények | List with 3 items", False),
        ("first_size_taken_under_48", 6, 3, 48, "Eredmények | List with 3 items", True),
        ("size_the_list_has_under_48", 6, 3, 48, "Eredmények | List with 6 items", True),
        ("other_size_refused_under_48", 6, 3, 48, "Eredmények | List with 4 items", False),
        ("first_size_refused_under_49", 6, 3, 49, "Eredmények | List with 3 items", False),
        ("first_entry_has_no_older_size", 3, None, 48, "Eredmények | List with 6 items", False),
        ("longer_number_refused", 6, 3, 43, "Eredmények | List with 66 items", False),
        ("other_list_refused", 6, 3, 43, "Állomások | List with 6 items", False),
    ]

    def test_rows(self):
        for tag, lines, first, orca, heard, taken in self.ROWS:
            with self.subTest(tag):
                pattern = orca_driver.list_entered(lines, orca, first)
                self.assertEqual(pattern.search(heard) is not None, taken,
                                 f"{heard!r} for a list of {lines} lines under Orca {orca}")


class VersionTest(unittest.TestCase):
    # (tag, what `--version` printed, the major version taken). Which Orca
    # runs decides which of its known faults the case forgives.
    ROWS = [
        ("orca_48_before_at_spi", "Orca version 48.1, AT-SPI2 version: 2.56.2\n", 48),
        ("orca_43_number_alone", "43.1\n", 43),
        ("kwin_name_and_number", "kwin 6.3.6\n", 6),
        ("two_digit_minor", "kwin_wayland 5.27.5\n", 5),
        ("no_number_is_none", "orca: unknown option\n", None),
        ("word_with_digits_is_no_version", "build x86_64\n", None),
    ]

    def test_rows(self):
        for tag, printed, major in self.ROWS:
            with self.subTest(tag):
                self.assertEqual(orca_driver.desktops.first_major_version(printed), major, repr(printed))


if __name__ == "__main__":
    unittest.main()
