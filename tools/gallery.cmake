# The gallery's pages and three.js, copied beside the tool
# (BIN/../share/zymodel/gallery) where `zymodel gallery` finds them, in the
# build tree and installed alike. three.js comes from the npm folder that
# scripts/install-deps.sh fills; no network at run time.
set(ZYMODEL_THREE_DIR "${PROJECT_SOURCE_DIR}/build/npm/node_modules/three"
    CACHE PATH "three.js as npm installs it, for zymodel gallery")
set(gallery_source ${PROJECT_SOURCE_DIR}/data/gallery)
set(gallery_out ${PROJECT_BINARY_DIR}/share/zymodel/gallery)
set(gallery_pages index.html view.html gallery.css gallery.js viewer.js)
set(gallery_three build/three.module.js build/three.core.js examples/jsm/loaders/GLTFLoader.js
                  examples/jsm/controls/OrbitControls.js examples/jsm/utils/BufferGeometryUtils.js
                  examples/jsm/utils/SkeletonUtils.js LICENSE)
set(gallery_outputs)
foreach(page ${gallery_pages})
  add_custom_command(OUTPUT ${gallery_out}/${page}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${gallery_source}/${page} ${gallery_out}/${page}
                     DEPENDS ${gallery_source}/${page} VERBATIM)
  list(APPEND gallery_outputs ${gallery_out}/${page})
endforeach()
if(EXISTS ${ZYMODEL_THREE_DIR}/build/three.module.js)
  foreach(file ${gallery_three})
    add_custom_command(OUTPUT ${gallery_out}/three/${file}
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZYMODEL_THREE_DIR}/${file}
                               ${gallery_out}/three/${file}
                       DEPENDS ${ZYMODEL_THREE_DIR}/${file} VERBATIM)
    list(APPEND gallery_outputs ${gallery_out}/three/${file})
  endforeach()
else()
  message(WARNING "three.js not found in ${ZYMODEL_THREE_DIR} (scripts/install-deps.sh installs it): "
                  "zymodel gallery will refuse to write a site")
endif()
add_custom_target(zymodel_gallery ALL DEPENDS ${gallery_outputs})
add_dependencies(zymodel zymodel_gallery)
install(DIRECTORY ${gallery_out} DESTINATION ${CMAKE_INSTALL_DATADIR}/zymodel)
