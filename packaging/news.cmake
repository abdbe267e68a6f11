# The one reader of NEWS's newest entry, "cyfry VERSION (YYYY-MM-DD)", for
# the build, tools/release and the tests: included, it sets
# CYFRY_NEWS_VERSION and CYFRY_NEWS_DATE, empty without such an entry; run
# as cmake -P, it prints "VERSION DATE".
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../NEWS cyfry_news
	REGEX "^cyfry [0-9]" LIMIT_COUNT 1)
string(REGEX MATCH "^cyfry ([^ ]*) \\(([0-9]+-[0-9]+-[0-9]+)\\)$" cyfry_news
	"${cyfry_news}")
set(CYFRY_NEWS_VERSION "${CMAKE_MATCH_1}")
set(CYFRY_NEWS_DATE "${CMAKE_MATCH_2}")
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
	execute_process(COMMAND ${CMAKE_COMMAND} -E echo
		"${CYFRY_NEWS_VERSION} ${CYFRY_NEWS_DATE}")
endif()
