#!/usr/bin/python3
"""What the screen reader test takes for the list's size, against what Orca
may say: a pattern that took any size would pass a list that holds the
wrong lines."""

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


if __name__ == "__main__":
    unittest.main()
