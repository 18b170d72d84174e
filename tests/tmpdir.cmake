# The temporary folders of the tests under ctest. Each test runs with TMPDIR
# set to a folder of its own under ROOT, so that tests running side by side
# never see one another's files and what is left behind names its test.
#   cmake -DROOT=... -DTESTS=a,b,... -P test_tmpdir.cmake   makes them empty;
#   cmake -DROOT=... -DCHECK=ON -P test_tmpdir.cmake        after the last test:
# whatever is left in them fails the check, which names it and removes it,
# so that a test killed at its time limit leaves nothing behind either.
if(NOT ROOT)
    message(FATAL_ERROR "test_tmpdir.cmake: no ROOT")
endif()

if(NOT CHECK)
    file(REMOVE_RECURSE "${ROOT}")
    string(REPLACE "," ";" tests "${TESTS}")
    foreach(test IN LISTS tests)
        file(MAKE_DIRECTORY "${ROOT}/${test}")
    endforeach()
    return()
endif()

file(GLOB left LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*/*" "${ROOT}/*/.*")
# A folder a test made read-only would stop the removal part way.
if(left)
    execute_process(COMMAND chmod -R u+rwx "${ROOT}")
endif()
file(REMOVE_RECURSE "${ROOT}")
if(left)
    list(JOIN left "\n  " names)
    message(FATAL_ERROR "the tests left these in their temporary folders "
        "(TEST/NAME, now removed):\n  ${names}")
endif()
