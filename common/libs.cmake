# Skinned controls take their pictures and texts from the program's skin.
target_link_libraries(OkuCommon PUBLIC OkuSkin)
