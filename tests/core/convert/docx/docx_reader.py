"""Prints what python-docx reads from a Word document, as JSON: paragraphs with their runs, list
numbering, page breaks and pictures, and the numbering definitions they refer to."""

import json
import sys

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml.ns import qn


def length_twips(length):
    return None if length is None else int(round(length.twips))


def numbering_formats(document):
    """numId -> {"format", "text"} of level 0."""
    try:
        root = document.part.numbering_part.element
    except (KeyError, NotImplementedError):
        return {}
    abstract = {}
    for node in root.findall(qn("w:abstractNum")):
        level = node.find(qn("w:lvl"))
        fmt = level.find(qn("w:numFmt")).get(qn("w:val"))
        text = level.find(qn("w:lvlText")).get(qn("w:val"))
        abstract[node.get(qn("w:abstractNumId"))] = {"format": fmt, "text": text}
    numbers = {}
    for node in root.findall(qn("w:num")):
        numbers[node.get(qn("w:numId"))] = abstract.get(node.find(qn("w:abstractNumId")).get(qn("w:val")))
    return numbers


def run_record(run):
    font = run.font
    highlight = run._r.find(qn("w:rPr") + "/" + qn("w:highlight"))
    return {
        "text": run.text,
        "font": font.name,
        "halfPoints": None if font.size is None else int(round(font.size.pt * 2)),
        "bold": bool(run.bold),
        "italic": bool(run.italic),
        "underline": bool(font.underline),
        "strike": bool(font.strike),
        "highlight": None if highlight is None else highlight.get(qn("w:val")),
        "color": None if font.color is None or font.color.rgb is None else str(font.color.rgb),
    }


def paragraph_record(paragraph, formats):
    element = paragraph._p
    number = None
    numbering = element.find(qn("w:pPr") + "/" + qn("w:numPr"))
    if numbering is not None:
        num_id = numbering.find(qn("w:numId")).get(qn("w:val"))
        number = {"numId": num_id, "level": int(numbering.find(qn("w:ilvl")).get(qn("w:val"))), "definition": formats.get(num_id)}
    pictures = [
        {"cx": int(extent.get("cx")), "cy": int(extent.get("cy"))}
        for extent in element.iter("{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}extent")
    ]
    breaks = [br for br in element.iter(qn("w:br")) if br.get(qn("w:type")) == "page"]
    spacing = paragraph.paragraph_format
    return {
        "text": paragraph.text,
        "runs": [run_record(run) for run in paragraph.runs],
        "numbering": number,
        "pageBreak": len(breaks) > 0,
        "pictures": pictures,
        "centred": paragraph.alignment == WD_ALIGN_PARAGRAPH.CENTER,
        "spacing": [length_twips(spacing.space_before), length_twips(spacing.space_after)],
    }


def main():
    document = docx.Document(sys.argv[1])
    formats = numbering_formats(document)
    section = document.sections[0]
    print(json.dumps({
        "paragraphs": [paragraph_record(p, formats) for p in document.paragraphs],
        "page": [length_twips(section.page_width), length_twips(section.page_height), length_twips(section.left_margin)],
        "media": sorted(part.partname for part in document.part.package.parts if part.partname.startswith("/word/media/")),
    }))


main()
