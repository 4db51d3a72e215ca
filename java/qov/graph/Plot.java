// The drawing shared by the renderer stand-ins: reads the markup file, takes the first plot
// element that names an x and a y column, and draws those columns of the chart models as
// points (a line for a series plot) with framed axes, headless. Writes the image file (BMP
// or PNG by its extension; for vector output an SVG document of the same drawing), the
// image map and, only into the directory that QOV_STANDIN_DIR names, a sidecar of the
// arguments and the models.
package qov.graph;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import javax.imageio.ImageIO;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

final class Plot {
  // The colour of plotted points and lines; nothing else is drawn in it.
  static final Color POINTS = new Color(0, 0, 255);

  final List<String> args = new ArrayList<>();
  String inFile, imageFile, mapFile, dataFile;
  int width = 640, height = 480;
  boolean vector;
  final List<DataModel> models = new ArrayList<>();
  AbstractMapProvider mapProvider;
  String title;  // the graph's entry title: the map's areas carry it

  Plot(String[] argv) {
    int positional = 0;
    while (positional < argv.length && !argv[positional].startsWith("-")) positional++;
    int p = 0;
    if (positional >= 5) dataFile = argv[p++];
    if (p < positional) inFile = argv[p++];
    if (p < positional) imageFile = argv[p++];
    if (p < positional) width = number(argv[p++], 640);
    if (p < positional) height = number(argv[p++], 480);
    for (int i = positional; i < argv.length; i++) {
      String a = argv[i];
      String next = i + 1 < argv.length ? argv[i + 1] : "";
      if (a.equals("-mapfile")) mapFile = argv[++i < argv.length ? i : i - 1];
      else if (a.equals("-datafile")) dataFile = argv[++i < argv.length ? i : i - 1];
      else if (a.equals("-imagetype") && next.equals("VGF")) { vector = true; i++; }
      else if (a.equals("-style") || a.equals("-dpi")) i++;
    }
    for (String a : argv) args.add(a);
  }

  private static int number(String s, int fallback) {
    try {
      int v = Integer.parseInt(s.trim());
      return v > 0 && v <= 32768 ? v : fallback;
    } catch (NumberFormatException e) {
      return fallback;
    }
  }

  // The x and y column names of the first plot element that has both, or null.
  private String[] plotColumns(boolean[] series) {
    if (inFile == null) return null;
    try {
      DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
      f.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
      f.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
      f.setExpandEntityReferences(false);
      DocumentBuilder b = f.newDocumentBuilder();
      org.w3c.dom.Document doc = b.parse(new File(inFile));
      if (models.isEmpty()) modelFromMarkup(doc);
      title = entryTitle(doc);
      NodeList all = doc.getElementsByTagName("*");
      for (int i = 0; i < all.getLength(); i++) {
        Element e = (Element) all.item(i);
        String x = attr(e, "xvar", "x"), y = attr(e, "yvar", "y");
        if (!x.isEmpty() && !y.isEmpty()) {
          series[0] = e.getTagName().toLowerCase(Locale.ROOT).contains("series");
          return new String[] {x, y};
        }
      }
    } catch (Exception e) {
      System.out.println("renderer: the input " + inFile + " cannot be read: " + e.getMessage());
    }
    return null;
  }

  // The text of the graph's first entry title, or null.
  private static String entryTitle(org.w3c.dom.Document doc) {
    NodeList entries = doc.getElementsByTagName("StatEntry");
    for (int i = 0; i < entries.getLength(); i++) {
      Element e = (Element) entries.item(i);
      if (!"EntryTitle".equals(e.getAttribute("entrytypestr"))) continue;
      NodeList items = e.getElementsByTagName("StatEntryItem");
      if (items.getLength() > 0) return ((Element) items.item(0)).getAttribute("textvalue");
    }
    return null;
  }

  private static String attr(Element e, String first, String second) {
    String v = e.getAttribute(first);
    return v.isEmpty() ? e.getAttribute(second) : v;
  }

  // Without chart models, the columns of the markup's data block: the names of its
  // StatVariable elements and its value events, one value per variable and row.
  private void modelFromMarkup(org.w3c.dom.Document doc) {
    NodeList vars = doc.getElementsByTagName("StatVariable");
    NodeList values = doc.getElementsByTagName("v");
    int n = vars.getLength();
    if (n == 0 || values.getLength() < n) return;
    int rows = values.getLength() / n;
    DataModel m = new DataModel("statgraphdata");
    for (int c = 0; c < n; c++) {
      Element var = (Element) vars.item(c);
      double[] column = new double[rows];
      double lo = Double.MAX_VALUE, hi = -Double.MAX_VALUE;
      int missing = 0;
      boolean numeric = "Numeric".equals(var.getAttribute("kind"));
      for (int r = 0; r < rows; r++) {
        String text = ((Element) values.item(r * n + c)).getAttribute("value").trim();
        double x;
        try {
          x = numeric ? Double.parseDouble(text) : Double.NaN;
        } catch (NumberFormatException e) {
          x = Double.NaN;
        }
        if (Double.isNaN(x)) missing++;
        else { lo = Math.min(lo, x); hi = Math.max(hi, x); }
        column[r] = x;
      }
      if (numeric) m.addDoubleColumn(var.getAttribute("text"), var.getAttribute("outitem"), "", lo, hi, missing, column);
    }
    models.add(m);
  }

  private DataModel.Column column(String name) {
    for (DataModel m : models) {
      DataModel.Column c = m.find(name);
      if (c != null && c.numbers != null) return c;
    }
    return null;
  }

  // Draws and writes every file; throws when the image cannot be written.
  void render(boolean withText) throws IOException {
    if (imageFile == null) throw new IOException("no image file");
    boolean[] series = {false};
    String[] cols = plotColumns(series);
    DataModel.Column xc = cols == null ? null : column(cols[0]);
    DataModel.Column yc = cols == null ? null : column(cols[1]);
    List<int[]> points = new ArrayList<>();
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    int left = 60, right = width - 20, top = 20, bottom = height - 50;
    if (xc != null && yc != null && xc.max >= xc.min && yc.max >= yc.min) {
      x0 = xc.min;
      x1 = xc.max > xc.min ? xc.max : xc.min + 1;
      y0 = yc.min;
      y1 = yc.max > yc.min ? yc.max : yc.min + 1;
      int n = Math.min(xc.numbers.length, yc.numbers.length);
      for (int i = 0; i < n; i++) {
        double x = xc.numbers[i], y = yc.numbers[i];
        if (Double.isNaN(x) || Double.isNaN(y)) continue;
        int px = left + (int) Math.round((x - x0) / (x1 - x0) * (right - left));
        int py = bottom - (int) Math.round((y - y0) / (y1 - y0) * (bottom - top));
        points.add(new int[] {px, py});
      }
      if (series[0]) points.sort((a, b) -> Integer.compare(a[0], b[0]));
    }
    double[] range = {x0, x1, y0, y1};
    if (vector) writeSvg(points, series[0], withText, cols, range, left, right, top, bottom);
    else writeRaster(points, series[0], withText, cols, range, left, right, top, bottom);
    if (mapFile != null) writeMap(points);
    writeSidecar();
  }

  // What the drawing needs of its output: the PNG's Graphics2D or the SVG document's text.
  private interface Canvas {
    void background();
    void frame(int x, int y, int w, int h);
    void text(String s, int x, int y);
    void point(int x, int y);
    void line(int x0, int y0, int x1, int y1);
  }

  // The one drawing of both outputs: the frame, the axis ranges and column names, and the
  // points (7 by 7 squares) or, for a series plot, the line through them.
  private void draw(Canvas c, List<int[]> points, boolean line, boolean withText, String[] cols, double[] range,
      int left, int right, int top, int bottom) {
    c.background();
    c.frame(left, top, right - left, bottom - top);
    if (withText && cols != null) {
      c.text(fmt(range[0]), left, bottom + 15);
      c.text(fmt(range[1]), right - 40, bottom + 15);
      c.text(fmt(range[2]), 5, bottom);
      c.text(fmt(range[3]), 5, top + 10);
      c.text(cols[0], (left + right) / 2, height - 15);
      c.text(cols[1], 5, (top + bottom) / 2);
    }
    if (line) {
      for (int i = 1; i < points.size(); i++)
        c.line(points.get(i - 1)[0], points.get(i - 1)[1], points.get(i)[0], points.get(i)[1]);
    } else {
      for (int[] p : points) c.point(p[0], p[1]);
    }
  }

  private void writeRaster(List<int[]> points, boolean line, boolean withText, String[] cols, double[] range,
      int left, int right, int top, int bottom) throws IOException {
    BufferedImage img = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = img.createGraphics();
    g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_OFF);
    g.setStroke(new BasicStroke(1));
    draw(new Canvas() {
      public void background() {
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, width, height);
      }
      public void frame(int x, int y, int w, int h) {
        g.setColor(Color.BLACK);
        g.drawRect(x, y, w, h);
      }
      public void text(String s, int x, int y) {
        g.setColor(Color.BLACK);
        g.drawString(s, x, y);
      }
      public void point(int x, int y) {
        g.setColor(POINTS);
        g.fillRect(x - 3, y - 3, 7, 7);
      }
      public void line(int x0, int y0, int x1, int y1) {
        g.setColor(POINTS);
        g.drawLine(x0, y0, x1, y1);
      }
    }, points, line, withText, cols, range, left, right, top, bottom);
    g.dispose();
    String type = imageFile.toLowerCase(Locale.ROOT).endsWith(".bmp") ? "bmp" : "png";
    if (!ImageIO.write(img, type, new File(imageFile))) throw new IOException("no writer for " + type);
  }

  private static String fmt(double v) {
    return String.format(Locale.ROOT, "%.6g", v);
  }

  // Text of an SVG document: & < > " ' escaped (column names come from the data).
  static String escape(String s) {
    StringBuilder b = new StringBuilder(s.length());
    for (char ch : s.toCharArray()) {
      switch (ch) {
        case '&': b.append("&amp;"); break;
        case '<': b.append("&lt;"); break;
        case '>': b.append("&gt;"); break;
        case '"': b.append("&quot;"); break;
        case '\'': b.append("&#39;"); break;
        default: b.append(ch);
      }
    }
    return b.toString();
  }

  // The SVG document of the same drawing, in pixels of the image size. Half-pixel offsets
  // put one-pixel strokes on the pixels the PNG draws.
  private void writeSvg(List<int[]> points, boolean line, boolean withText, String[] cols, double[] range,
      int left, int right, int top, int bottom) throws IOException {
    StringBuilder b = new StringBuilder(256 + points.size() * 64);
    b.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    b.append(String.format(Locale.ROOT,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">%n", width,
        height, width, height));
    draw(new Canvas() {
      public void background() {
        b.append(String.format(Locale.ROOT, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>%n", width, height));
      }
      public void frame(int x, int y, int w, int h) {
        b.append(String.format(Locale.ROOT,
            "<rect x=\"%d.5\" y=\"%d.5\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#000000\"/>%n", x, y, w, h));
      }
      public void text(String s, int x, int y) {
        b.append(String.format(Locale.ROOT,
            "<text x=\"%d\" y=\"%d\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">%s</text>%n", x, y,
            escape(s)));
      }
      public void point(int x, int y) {
        b.append(String.format(Locale.ROOT, "<rect x=\"%d\" y=\"%d\" width=\"7\" height=\"7\" fill=\"#0000ff\"/>%n",
            x - 3, y - 3));
      }
      public void line(int x0, int y0, int x1, int y1) {
        b.append(String.format(Locale.ROOT,
            "<line x1=\"%d.5\" y1=\"%d.5\" x2=\"%d.5\" y2=\"%d.5\" stroke=\"#0000ff\"/>%n", x0, y0, x1, y1));
      }
    }, points, line, withText, cols, range, left, right, top, bottom);
    b.append("</svg>\n");
    try (PrintWriter w = new PrintWriter(imageFile, StandardCharsets.UTF_8)) {
      w.print(b);
    }
  }

  private void writeMap(List<int[]> points) throws IOException {
    try (PrintWriter w = new PrintWriter(mapFile, StandardCharsets.UTF_8)) {
      w.println("<map name=\"graph\">");
      String t = title == null || title.isEmpty() ? "" : " title=\"" + escape(title) + "\"";
      for (int[] p : points) w.printf("<area shape=\"circle\" coords=\"%d,%d,3\"%s/>%n", p[0], p[1], t);
      w.println("</map>");
    }
  }

  private void writeSidecar() throws IOException {
    String dir = System.getenv("QOV_STANDIN_DIR");
    if (dir == null || dir.isEmpty()) return;
    File out = new File(dir, new File(imageFile).getName() + ".txt");
    try (PrintWriter w = new PrintWriter(out, StandardCharsets.UTF_8)) {
      for (String a : args) w.println("arg " + a);
      for (DataModel m : models) {
        w.println("model " + m.getName());
        for (DataModel.Column c : m.getColumns()) {
          w.printf(Locale.ROOT, "column %s label=%s format=%s min=%s max=%s missing=%d count=%d%n", c.name, c.label,
              c.format, c.numbers != null ? Double.toString(c.min) : "", c.numbers != null ? Double.toString(c.max) : "",
              c.missing, c.count());
        }
      }
      if (mapProvider != null)
        w.println("mapprovider " + mapProvider.getName() + " "
            + (mapProvider.getDataModel() != null ? mapProvider.getDataModel().getName() : ""));
    }
  }
}
