# realtime_tests.cmake: read by CTest after the discovered tests.
#
# The tests that run in real time (on the clocked test card or a JACK server
# of their own, and expect no xruns or exact timing) share the machine's cores
# with one another: a few at once on a machine of two cores already make
# xruns. Each needs one slot of the "realtime" resource, which
# realtime_resources.json (the build's resource file for every ctest run)
# gives two of, so at most two run at once; the other tests run beside them
# as before.
set(realtime_suites
    "^(JackDeck|JackHarnessTest|Periods/Jack|Cases/Calibration|Cases/LoopbackAlignment|Runs/|EngineRealtime|VirtualCard|CardStallStop|CardDrain|Ways/CardStall|EngineDeviceForms\\.EveryFormKeepsUpInRealTime)")
# The zero-underrun runs at periods down to 16 frames (a buffer of 1.3 ms)
# expect a quiet card and machine: they run alone, one after another.
set(quiet_suites "^Runs/ClockedCardUnderruns")
foreach(test IN LISTS tapedeck_tests_TESTS)
  if(test MATCHES "${quiet_suites}")
    set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
  elseif(test MATCHES "${realtime_suites}")
    set_tests_properties("${test}" PROPERTIES RESOURCE_GROUPS "realtime:1")
  endif()
endforeach()
