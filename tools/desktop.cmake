# The desktop's part: the MIME types of models and packs, the thumbnailer a
# file manager runs for them, the viewer's launcher and its icon. The icon is
# drawn by the built tool itself from its built-in model, so it needs the
# same headless OpenGL the tool's pictures need, and no game content.
set(desktop_source ${PROJECT_SOURCE_DIR}/data/desktop)
set(desktop_out ${PROJECT_BINARY_DIR}/share)
set(desktop_icon ${desktop_out}/icons/hicolor/256x256/apps/zymodel.png)
# The leak checker of a sanitised build is the tests' business, not the icon's.
add_custom_command(OUTPUT ${desktop_icon}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${desktop_out}/icons/hicolor/256x256/apps
                   COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:zymodel> thumbnail
                           --builtin ${desktop_icon} --size 256
                   DEPENDS zymodel COMMENT "zymodel icon, drawn by the tool" VERBATIM)
add_custom_target(zymodel_icon ALL DEPENDS ${desktop_icon})
install(FILES ${desktop_source}/zymodel-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME zymodel.xml)
install(FILES ${desktop_source}/zymodel.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${desktop_source}/zymodel-view.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
