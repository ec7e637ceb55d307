# The stand-in renderer program the export's tests start in place of Penmoor's own.
penmoor_add_test_child(penmoor_standin_renderer test_exportimport PENMOOR_STANDIN_RENDERER
  ${CMAKE_CURRENT_LIST_DIR}/standin/StandInRendererProgram.cpp penmoor_web Qt6::Gui)
