// The HTML report's table: sorting by a column title, the filter box, the view drop-down and
// the chart bars and key figures that select apps. Embedded into the report at build time.
// Everything it needs comes from the JSON block written with the report; the program computes
// which views include a row, which rows a bar stands for and the sort keys, so the page applies
// them and never re-derives a rule. Text reaches the page only through textContent, never as
// markup.
(function () {
  "use strict";

  var dataBlock = document.getElementById("pivra-data");
  var table = document.getElementById("apps");
  if (!dataBlock || !table) {
    return;
  }
  var data = JSON.parse(dataBlock.textContent);
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var records = data.rows;
  var sets = data.sets || [];
  if (rows.length !== records.length) {
    return;
  }

  // The row order in the page, as indices into `records`.
  var order = [];
  for (var i = 0; i < rows.length; i++) {
    order.push(i);
  }

  var filterBox = document.getElementById("filter");
  var viewSelect = document.getElementById("view");
  var viewNote = document.getElementById("view-note");
  var shownText = document.getElementById("shown");
  var chip = document.getElementById("selection");
  var headers = Array.prototype.slice.call(table.tHead.rows[0].cells);
  var sortedColumn = -1;
  var ascending = true;
  // The rows a chart bar or key figure chose, or null.
  var chosen = null;

  // records[i] = [view bits, "bundle id\npath", key of column 0, key of column 1, ...]
  var KEYS = 2;

  function number(n) {
    return Number(n).toLocaleString(data.texts.locale);
  }

  function sortBy(column) {
    var first = headers[column].getAttribute("data-first") === "desc" ? false : true;
    ascending = column === sortedColumn ? !ascending : first;
    sortedColumn = column;
    var key = KEYS + column;
    // Array.prototype.sort is stable: ties keep the order of the previous sort, as in the
    // window's list.
    order.sort(function (a, b) {
      var ka = records[a][key];
      var kb = records[b][key];
      if (ka === kb) {
        return 0;
      }
      return (ka < kb) === ascending ? -1 : 1;
    });
    // Reordered while out of the document, so moving thousands of rows costs one layout.
    var next = body.nextSibling;
    table.removeChild(body);
    for (var n = 0; n < order.length; n++) {
      body.appendChild(rows[order[n]]);
    }
    table.insertBefore(body, next);
    for (var h = 0; h < headers.length; h++) {
      if (h === column) {
        headers[h].setAttribute("aria-sort", ascending ? "ascending" : "descending");
      } else {
        headers[h].removeAttribute("aria-sort");
      }
    }
  }

  // Every shown cell, the bundle ID and the path, lower-cased; made on the first search.
  var searchTexts = [];
  function searchText(n) {
    var text = searchTexts[n];
    if (text === undefined) {
      var cells = rows[n].cells;
      var parts = [];
      for (var c = 0; c < cells.length; c++) {
        parts.push(cells[c].textContent);
      }
      parts.push(records[n][1]);
      text = parts.join("\n").toLowerCase();
      searchTexts[n] = text;
    }
    return text;
  }

  function applyFilter() {
    var query = filterBox ? filterBox.value.trim().toLowerCase() : "";
    var view = viewSelect ? Number(viewSelect.value) : 0;
    var shown = 0;
    for (var n = 0; n < records.length; n++) {
      var record = records[n];
      var inView = chosen ? chosen[n] === true : ((record[0] >> view) & 1) === 1;
      var visible = inView && (query === "" || searchText(n).indexOf(query) !== -1);
      // Only rows that change are touched: the first call changes none.
      if (rows[n].hidden === visible) {
        rows[n].hidden = !visible;
      }
      if (visible) {
        shown++;
      }
    }
    if (shownText) {
      shownText.textContent = data.texts.shown
        .replace("{shown}", number(shown))
        .replace("{total}", number(records.length));
    }
    if (viewNote && viewSelect) {
      var option = viewSelect.options[viewSelect.selectedIndex];
      viewNote.textContent = chosen || !option ? "" : option.getAttribute("data-note") || "";
    }
  }

  function clearChoice() {
    chosen = null;
    if (chip) {
      chip.hidden = true;
      chip.textContent = "";
    }
  }

  // A chart bar or key figure: its view in the drop-down, or its own set of rows.
  function select(index) {
    var set = sets[index];
    if (!set) {
      return;
    }
    if (filterBox) {
      filterBox.value = "";
    }
    if (typeof set.view === "number") {
      clearChoice();
      if (viewSelect) {
        viewSelect.value = String(set.view);
      }
    } else {
      chosen = [];
      for (var n = 0; n < set.rows.length; n++) {
        chosen[set.rows[n]] = true;
      }
      if (viewSelect) {
        viewSelect.value = "0";
      }
      if (chip) {
        chip.textContent = set.label + " \u2715";
        chip.hidden = false;
      }
    }
    applyFilter();
    var section = table.closest("section");
    if (section && section.scrollIntoView) {
      section.scrollIntoView({ block: "start" });
    }
  }

  headers.forEach(function (header, column) {
    var button = header.querySelector("button");
    if (button) {
      button.addEventListener("click", function () {
        sortBy(column);
      });
    }
  });
  Array.prototype.forEach.call(document.querySelectorAll("[data-set]"), function (element) {
    element.addEventListener("click", function () {
      select(Number(element.getAttribute("data-set")));
    });
  });
  // A verdict cell says what its verdict means when pointed at.
  var explained = headers.findIndex(function (header) {
    return header.hasAttribute("data-explains");
  });
  if (explained >= 0 && data.texts.explain) {
    body.addEventListener("mouseover", function (event) {
      var cell = event.target.closest ? event.target.closest("td") : null;
      if (cell && cell.cellIndex === explained && !cell.title) {
        var word = cell.lastChild ? cell.lastChild.textContent.trim() : "";
        var meaning = data.texts.explain[word];
        if (meaning) {
          cell.title = meaning;
        }
      }
    });
  }
  if (chip) {
    chip.addEventListener("click", function () {
      clearChoice();
      applyFilter();
    });
  }
  if (filterBox) {
    filterBox.addEventListener("input", applyFilter);
  }
  if (viewSelect) {
    viewSelect.addEventListener("change", function () {
      clearChoice();
      applyFilter();
    });
  }
  applyFilter();
  document.documentElement.classList.add("js");
  document.documentElement.setAttribute("data-ready", "1");
  if (window.performance && performance.mark) {
    performance.mark("pivra-ready");
  }
})();
