# The fonts of the editor's font list and of the script fonts, staged from Debian's font packages
# into the content store under the paths the editor and the export ask for. The family -> file
# choices are documented in core/export/README.md ("Fonts"). Included from assets/CMakeLists.txt.

set(FONT_DIRS
    /usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/crosextra /usr/share/fonts/opentype/urw-base35
    /usr/share/fonts/truetype/dejavu /usr/share/fonts/truetype/ebgaramond /usr/share/fonts/truetype/adf
    /usr/share/fonts/truetype/lato /usr/share/fonts/truetype/open-sans /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF
    /usr/share/fonts/opentype/cabin /usr/share/fonts/truetype/noto /usr/share/fonts/opentype/noto)

# font_file(<variable> <file name>): the installed file, or a configure error naming the package list.
function(font_file variable name)
  find_file(found_${name} ${name} PATHS ${FONT_DIRS} NO_DEFAULT_PATH NO_CACHE)
  if(NOT found_${name})
    message(FATAL_ERROR "Font ${name} is missing: run scripts/install-deps.sh")
  endif()
  set(${variable} ${found_${name}} PARENT_SCOPE)
endfunction()

# store_font_family(<family> <format> <regular> <bold> <italic> <bolditalic>); "-" leaves a variant out.
function(store_font_family family format)
  set(variants regular bold italic bolditalic)
  foreach(index RANGE 3)
    list(GET variants ${index} variant)
    list(GET ARGN ${index} name)
    if(NOT name STREQUAL "-")
      font_file(source ${name})
      string(APPEND manifest "/fonts/${family}/${variant}.${format}\t${source}\n")
      list(APPEND store_sources ${source})
    endif()
  endforeach()
  set(manifest "${manifest}" PARENT_SCOPE)
  set(store_sources "${store_sources}" PARENT_SCOPE)
endfunction()

store_font_family(antiqua ttf P052-Roman.otf P052-Bold.otf P052-Italic.otf P052-BoldItalic.otf)
store_font_family(arial ttf LiberationSans-Regular.ttf LiberationSans-Bold.ttf LiberationSans-Italic.ttf LiberationSans-BoldItalic.ttf)
store_font_family(calibri ttf Carlito-Regular.ttf Carlito-Bold.ttf Carlito-Italic.ttf Carlito-BoldItalic.ttf)
store_font_family(cambria ttf Caladea-Regular.ttf Caladea-Bold.ttf Caladea-Italic.ttf Caladea-BoldItalic.ttf)
store_font_family(centurygothic ttf URWGothic-Book.otf URWGothic-Demi.otf URWGothic-BookOblique.otf URWGothic-DemiOblique.otf)
store_font_family(courier ttf LiberationMono-Regular.ttf LiberationMono-Bold.ttf LiberationMono-Italic.ttf LiberationMono-BoldItalic.ttf)
store_font_family(dejavusans ttf DejaVuSans.ttf DejaVuSans-Bold.ttf - -)
store_font_family(dejavuserif ttf DejaVuSerif.ttf DejaVuSerif-Bold.ttf DejaVuSerif-Italic.ttf DejaVuSerif-BoldItalic.ttf)
store_font_family(futura ttf URWGothic-Book.otf URWGothic-Demi.otf URWGothic-BookOblique.otf URWGothic-DemiOblique.otf)
# EB Garamond has no bold italic; the bold face stands in for it.
store_font_family(garamond ttf EBGaramond12-Regular.ttf EBGaramond12-Bold.ttf EBGaramond12-Italic.ttf EBGaramond12-Bold.ttf)
store_font_family(georgia ttf C059-Roman.otf C059-Bold.otf C059-Italic.otf C059-BdIta.otf)
store_font_family(gillsans otf GilliusADF-Regular.otf GilliusADF-Bold.otf GilliusADF-Italic.otf GilliusADF-BoldItalic.otf)
store_font_family(helvetica ttf LiberationSans-Regular.ttf LiberationSans-Bold.ttf LiberationSans-Italic.ttf LiberationSans-BoldItalic.ttf)
store_font_family(lato ttf Lato-Regular.ttf Lato-Bold.ttf Lato-Italic.ttf Lato-BoldItalic.ttf)
store_font_family(myriad ttf OpenSans-Regular.ttf OpenSans-Bold.ttf OpenSans-Italic.ttf OpenSans-BoldItalic.ttf)
store_font_family(opensans ttf OpenSans-Regular.ttf OpenSans-Bold.ttf OpenSans-Italic.ttf OpenSans-BoldItalic.ttf)
store_font_family(roboto ttf Roboto-Regular.ttf Roboto-Bold.ttf Roboto-Italic.ttf Roboto-BoldItalic.ttf)
store_font_family(sourcesans otf Cabin-Regular.otf Cabin-Bold.otf Cabin-Italic.otf Cabin-BoldItalic.otf)
store_font_family(timesnewroman ttf LiberationSerif-Regular.ttf LiberationSerif-Bold.ttf LiberationSerif-Italic.ttf LiberationSerif-BoldItalic.ttf)
store_font_family(trebuchet ttf DejaVuSansCondensed.ttf DejaVuSansCondensed-Bold.ttf DejaVuSansCondensed-Oblique.ttf DejaVuSansCondensed-BoldOblique.ttf)
store_font_family(verdana ttf DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSans-Oblique.ttf DejaVuSans-BoldOblique.ttf)

# The last-resort font and the Greek script font.
foreach(pair "ARIAL.TTF;LiberationSans-Regular.ttf" "ARIALBD.TTF;LiberationSans-Bold.ttf" "ARIALI.TTF;LiberationSans-Italic.ttf"
             "ARIALBI.TTF;LiberationSans-BoldItalic.ttf")
  list(GET pair 0 target)
  list(GET pair 1 name)
  font_file(source ${name})
  store_add_file(/fonts/${target} ${source})
endforeach()

foreach(script Arabic Devanagari Hebrew Thai)
  foreach(weight Regular Bold)
    font_file(source NotoSans${script}-${weight}.ttf)
    store_add_file(/fonts/NotoSans${script}-${weight}.ttf ${source})
  endforeach()
endforeach()

# Debian ships the CJK faces only as collections; each face is copied out whole into a
# standalone OpenType file at build time.
foreach(weight Regular Bold)
  font_file(collection NotoSansCJK-${weight}.ttc)
  foreach(region JP SC KR)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/fonts/NotoSans${region}-${weight}.ttf)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fonts
      COMMAND corvex-font-extract ${collection} "Noto Sans CJK ${region}" ${out}
      DEPENDS corvex-font-extract ${collection}
      COMMENT "Extracting Noto Sans CJK ${region} ${weight}"
      VERBATIM)
    store_add_file(/fonts/NotoSans${region}-${weight}.ttf ${out})
  endforeach()
endforeach()

foreach(package fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-urw-base35 fonts-dejavu-core fonts-dejavu-extra
                fonts-ebgaramond-extra fonts-adf-gillius fonts-lato fonts-open-sans fonts-roboto-unhinted fonts-cabin fonts-noto-core fonts-noto-cjk)
  store_add_file(/fonts/LICENSES/${package}.txt /usr/share/doc/${package}/copyright)
endforeach()
foreach(licence Apache-2.0 GPL-2 GPL-3)
  store_add_file(/fonts/LICENSES/${licence}.txt /usr/share/common-licenses/${licence})
endforeach()
