# Engine logic against a recording stand-in for the driver: the driver's
# transport functions are redirected at link time to fake_driver.cpp, its
# parameters stay real. quavero_fake_driver(target) sets a target up.
set(QUAVERO_FAKE_DRIVER_SOURCE ${CMAKE_CURRENT_LIST_DIR}/fake_driver.cpp)
set(QUAVERO_FAKE_DRIVER_WRAPS
  _ZN7quavero8drv_openEPvPNS_14DriverListenerEiPhS3_ _ZN7quavero9drv_closeEi _ZN7quavero7drv_putEiPKhi
  _ZN7quavero17drv_set_tempo_mapEiPKNS_9CondEventEt _ZN7quavero20drv_update_tempo_mapEPKNS_9CondEventEt
  _ZN7quavero7drv_cueEi _ZN7quavero10drv_locateEij _ZN7quavero13drv_locate_msEij _ZN7quavero9drv_startEi
  _ZN7quavero8drv_stopEi _ZN7quavero16drv_fast_forwardEi _ZN7quavero16drv_normal_speedEi
  _ZN7quavero16drv_position_ackEi _ZN7quavero16drv_thru_channelEii _ZN7quavero13drv_thru_portEii)
function(quavero_fake_driver target)
  target_sources(${target} PRIVATE ${QUAVERO_FAKE_DRIVER_SOURCE})
  set(link "")
  foreach(sym IN LISTS QUAVERO_FAKE_DRIVER_WRAPS)
    string(APPEND link ",--wrap=${sym}")
  endforeach()
  target_link_options(${target} PRIVATE "-Wl${link}")
endfunction()
