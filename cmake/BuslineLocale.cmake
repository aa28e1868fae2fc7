# The game's translations: content/locale/<language>/busline.po compiled by gettext's msgfmt into
# ${BUSLINE_LOCALE_DIR}/<language>/busline.mo at build time (checked as it compiles: a malformed
# entry or a placeholder a translation lost stops the build). The game reads the compiled files
# from there when run from the build tree, and from <content>/locale/ once installed.
find_program(MSGFMT msgfmt REQUIRED)
set(BUSLINE_LOCALE_DIR ${CMAKE_BINARY_DIR}/locale)
file(GLOB BUSLINE_PO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/locale/*/busline.po)
set(BUSLINE_MO_FILES)
foreach(po IN LISTS BUSLINE_PO_FILES)
  get_filename_component(dir ${po} DIRECTORY)
  get_filename_component(lang ${dir} NAME)
  set(mo ${BUSLINE_LOCALE_DIR}/${lang}/busline.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BUSLINE_LOCALE_DIR}/${lang}
    COMMAND ${MSGFMT} --check --output-file=${mo} ${po}
    DEPENDS ${po}
    COMMENT "msgfmt ${lang}/busline.po"
    VERBATIM)
  list(APPEND BUSLINE_MO_FILES ${mo})
endforeach()
add_custom_target(busline_locale ALL DEPENDS ${BUSLINE_MO_FILES})
