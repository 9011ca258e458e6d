# Skinned controls take their pictures and texts from the program's skin.
target_link_libraries(OkuCommon PUBLIC OkuSkin)
# The log-in dialog types its fields on the on-screen keyboard.
target_link_libraries(OkuCommon PUBLIC KvKeyboard)
