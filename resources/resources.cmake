# The program's resource tree: the style sheet and the images (tamsor.qrc) and the two
# translations compiled from translate/*.ts into ":/translate/tamsor_cn.qm" and
# ":/translate/tamsor_tw.qm".
#
# Everything is compiled into the object library tamsor_resources, whose object files go
# straight onto the link line of every program that links tamsor_appcore. Inside a static
# archive nothing references them, so the linker would drop them and the tree would be
# empty at run time. rcc's static initialisers register the tree before main runs and
# unregister it at exit: a program needs no call of its own.
#
# Included from app/CMakeLists.txt after tamsor_appcore is defined.

set(_tamsor_res_dir ${CMAKE_CURRENT_LIST_DIR})
set(_tamsor_qm_dir ${CMAKE_BINARY_DIR}/resources/translate)
set(_tamsor_ts
    ${_tamsor_res_dir}/translate/tamsor_cn.ts
    ${_tamsor_res_dir}/translate/tamsor_tw.ts)
set_source_files_properties(${_tamsor_ts} PROPERTIES OUTPUT_LOCATION ${_tamsor_qm_dir})

add_library(tamsor_resources OBJECT)
set_target_properties(tamsor_resources PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
target_link_libraries(tamsor_resources PRIVATE Qt6::Core)

qt_add_lrelease(tamsor_resources
    TS_FILES ${_tamsor_ts}
    QM_FILES_OUTPUT_VARIABLE _tamsor_qm
    NO_GLOBAL_TARGET)

# The .qm files exist only in the build tree, so their resource file is written there.
file(CONFIGURE OUTPUT ${_tamsor_qm_dir}/translations.qrc CONTENT
"<!DOCTYPE RCC>
<RCC version=\"1.0\">
    <qresource prefix=\"/translate\">
        <file>tamsor_cn.qm</file>
        <file>tamsor_tw.qm</file>
    </qresource>
</RCC>
")

qt_add_resources(_tamsor_rcc
    ${_tamsor_res_dir}/tamsor.qrc
    ${_tamsor_qm_dir}/translations.qrc
    OPTIONS --compress-algo zlib)
target_sources(tamsor_resources PRIVATE ${_tamsor_rcc})

target_link_libraries(tamsor_appcore INTERFACE tamsor_resources $<TARGET_OBJECTS:tamsor_resources>)
