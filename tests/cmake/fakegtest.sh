#!/bin/sh
# Stands in for a GoogleTest executable's --gtest_list_tests.
case "$FAKE_LISTING" in
fail) echo "could not start" >&2; exit 1;;
none) exit 0;;
*) printf '%s\n' 'Alpha.' '  One' '  Two' \
     'Prefix/Param.  # TypeParam = std::vector<int>' '  Case/0  # GetParam() = [1;2]' '  Case/1  # GetParam() = ]' \
     'DISABLED_Off.' '  A' \
     'Big.' '  A' '  B' '  C' '  DISABLED_D' '  E';;
esac
