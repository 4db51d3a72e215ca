// The in-process renderer: constructed with its argument vector, given the chart models and
// the map provider, then asked to render the graph into its image file.
package qov.graph;

import java.io.IOException;

public final class StatGraphSSR {
  private final Plot plot;

  public StatGraphSSR(String[] args) {
    plot = new Plot(args);
  }

  public void addChartModel(DataModel model) {
    plot.models.add(model);
  }

  public void addMapProvider(AbstractMapProvider provider) {
    plot.mapProvider = provider;
  }

  public void render() throws IOException {
    System.out.println("StatGraphSSR: rendering " + plot.width + "x" + plot.height);
    String noText = System.getenv("QOV_STANDIN_NOTEXT");
    plot.render(noText == null || noText.isEmpty());
  }

  public int getNumPages() {
    return 1;
  }
}
