# Read by cpack before it writes a package: file times in the package are
# clamped to this moment.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SOURCE_DATE_EPOCH}")
