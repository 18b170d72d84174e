#include "Selection.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "Camera.h"
#include "knot.h"

namespace {

constexpr GLsizei kHitBufferWords = 1024;

void setIdentity(GLdouble *m) {
    for (int i = 0; i < 16; ++i) {
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
    }
}

// n becomes l x n. The product is formed by OpenGL on the model-view stack,
// so the node receives exactly the precision the implementation keeps.
void composeLeft(const GLdouble *l, GLdouble *n) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(l);
    glMultMatrixd(n);
    glGetDoublev(GL_MODELVIEW_MATRIX, n);
    glPopMatrix();
}

// l composed on the left of the matrix that `storage` hands out of node id,
// then a redisplay; an identity no longer alive is left alone.
void composeOnNode(int id, const GLdouble *l, double *(Knot::*storage)()) {
    Knot *node = Knot::getNode(id);
    if (node == nullptr) {
        return;
    }
    composeLeft(l, (node->*storage)());
    glutPostRedisplay();
}

// Each line flushes, so a host's output interleaves with ours in order.
template <typename... Pieces> void say(const Pieces &...pieces) {
    (std::cout << ... << pieces) << std::endl;
}

} // namespace

Selection::Selection()
    : deltaX(20.0), deltaY(20.0), selectBuf(kHitBufferWords, 0u), sizeSelectBuf(kHitBufferWords),
      selectionActive(false), deplacementActif(false), selectedObject(-1), profondeurObj(0.0),
      oldX(0), oldY(0), transformation(0), stepTrans(0.1f), stepRot(0.1f), vitesseTrans(0.1f),
      vitesseRot(0.1f), stepScale(0.1f), nbIds(0), indiceId(0) {
    setIdentity(matProj);
}

Selection::~Selection() = default;

void Selection::setSelectRegion(GLdouble dx, GLdouble dy) {
    deltaX = dx;
    deltaY = dy;
}

int Selection::getSelectedObject() {
    return selectedObject;
}

void Selection::newObject(int id) {
    glPushName(static_cast<GLuint>(id));
}

void Selection::endObject() {
    glPopName();
}

void Selection::select(int x, int y, double *matrix) {
    say("\n============================");
    say("SELECTION D'UN OBJET");
    say("Souris en ", x, " ", y);

    std::copy(matrix, matrix + 16, matProj);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);

    glSelectBuffer(sizeSelectBuf, selectBuf.data());
    glRenderMode(GL_SELECT);
    glInitNames();

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // GLUT's y grows downward, OpenGL's window y upward.
    gluPickMatrix(static_cast<double>(x), static_cast<double>(viewport[3] - y), deltaX, deltaY,
                  viewport);
    glMultMatrixd(matProj);
    // The camera may take its projection from its own storage as well.
    glGetDoublev(GL_PROJECTION_MATRIX, matrix);

    glMatrixMode(GL_MODELVIEW);
    if (Camera *camera = Camera::getCurrentWindow()) {
        camera->redraw();
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    std::copy(matProj, matProj + 16, matrix);
    glMatrixMode(GL_MODELVIEW);

    const GLint hits = glRenderMode(GL_RENDER);
    processHits(hits, selectBuf.data());
}

void Selection::processHits(GLint hits, GLuint *buffer) {
    say("Nombre d objets rencontr\xE9s : ", hits);

    if (hits > 0) {
        // Records are read only as far as the buffer goes, whatever a name
        // count claims.
        const GLuint *record = buffer;
        const GLuint *const end = buffer + sizeSelectBuf;
        const GLuint *chosen = nullptr; // Names of the nearest named record.
        GLuint chosenCount = 0;
        float chosenZ = 0.0f;
        float lastZ = 0.0f;

        for (GLuint i = 0; i < static_cast<GLuint>(hits); ++i) {
            if (end - record < 3) {
                break;
            }
            const GLuint n = record[0];
            if (n > static_cast<GLuint>(end - record - 3)) {
                break;
            }
            // Over 2^31, not 2^32 - 1: depths run from 0 to 2.
            const float z = static_cast<float>(record[1] / 2147483648.0);
            const GLuint *names = record + 3;

            say("  Objet ", i);
            say("  z = ", z, " -- ", "  L'objet a ", n, " parents : ");
            for (GLuint k = 0; k < n; ++k) {
                say("    * ", names[k]);
            }
            // Strictly nearer only: the earlier of equal depths stays.
            if (n >= 1 && (chosen == nullptr || z < chosenZ)) {
                chosen = names;
                chosenCount = n;
                chosenZ = z;
            }
            say("");

            lastZ = z;
            record = names + n;
        }

        if (chosen != nullptr) {
            const GLuint innermost = chosen[chosenCount - 1];
            say(" OBJET SELECTIONNE : ", innermost);
            selectedObject = static_cast<int>(innermost);
            idsSelectObj.assign(chosen, chosen + chosenCount);
            std::reverse(idsSelectObj.begin(), idsSelectObj.end());
            nbIds = static_cast<int>(chosenCount);
            indiceId = 0;
            profondeurObj = static_cast<double>(lastZ);
        }
    }

    glutPostRedisplay();
}

void Selection::translate(double x, double y, double z) {
    if (selectedObject == -1) {
        return;
    }
    GLdouble l[16];
    setIdentity(l);
    l[12] = x;
    l[13] = y;
    l[14] = z;
    composeOnNode(selectedObject, l, &Knot::getTranslation);
}

void Selection::rotate(char axe, double a) {
    if (selectedObject == -1) {
        return;
    }
    GLdouble l[16];
    setIdentity(l);
    const double c = std::cos(a);
    const double s = std::sin(a);
    switch (axe) {
    case 'X':
        l[5] = c;
        l[6] = s;
        l[9] = -s;
        l[10] = c;
        break;
    case 'Y':
        l[0] = c;
        l[2] = -s;
        l[8] = s;
        l[10] = c;
        break;
    case 'Z':
        l[0] = c;
        l[1] = s;
        l[4] = -s;
        l[5] = c;
        break;
    default: break; // names no axis: the identity is composed
    }
    composeOnNode(selectedObject, l, &Knot::getRotation);
}

void Selection::scale(double sx, double sy, double sz) {
    if (selectedObject == -1) {
        return;
    }
    GLdouble l[16];
    setIdentity(l);
    l[0] = sx;
    l[5] = sy;
    l[10] = sz;
    composeOnNode(selectedObject, l, &Knot::getScale);
}

void Selection::stepChain() {
    if (nbIds == 0) {
        return;
    }
    indiceId = (indiceId + 1) % nbIds;
    selectedObject = idsSelectObj[static_cast<std::size_t>(indiceId)];
    say(" OBJET SELECTIONNE : ", selectedObject);
    glutPostRedisplay();
}

void Selection::mousePressed(int button, int state, int x, int y, double *matrix) {
    const bool nodeSelected = selectionActive && selectedObject != -1;
    if (state != GLUT_DOWN) {
        return;
    }
    if (button == GLUT_RIGHT_BUTTON) {
        if (nodeSelected) {
            selectionActive = false;
            deplacementActif = false;
            selectedObject = -1;
            say("OBJET DESELECTIONNE");
            glutPostRedisplay();
        }
    } else if (button == GLUT_LEFT_BUTTON) {
        if (nodeSelected) {
            stepChain();
        } else {
            selectionActive = true;
            select(x, y, matrix);
        }
    }
}

void Selection::keyPressed(unsigned char key, int /*x*/, int /*y*/) {
    switch (key) {
    case 'T':
    case 't':
        transformation = 0;
        say("TRANSLATION");
        break;
    case 'R':
    case 'r':
        transformation = 1;
        say("ROTATION");
        break;
    case 'H':
    case 'h':
        transformation = 2;
        say("SCALE");
        break;
    case '+':
        if (transformation == 0) {
            vitesseTrans = vitesseTrans + stepTrans;
            say("vitesse translation = ", vitesseTrans);
        } else if (transformation == 1) {
            vitesseRot = vitesseRot + stepRot;
            say("vitesse rotation = ", vitesseRot);
        } else {
            const double f = 1.0 + static_cast<double>(stepScale);
            scale(f, f, f);
        }
        break;
    case '-':
        // A speed is lowered only while it exceeds its step, so it stays
        // above zero.
        if (transformation == 0) {
            if (vitesseTrans > stepTrans) {
                vitesseTrans = vitesseTrans - stepTrans;
            }
            say("vitesse translation = ", vitesseTrans);
        } else if (transformation == 1) {
            if (vitesseRot > stepRot) {
                vitesseRot = vitesseRot - stepRot;
            }
            say("vitesse rotation = ", vitesseRot);
        } else {
            const double f = 1.0 - static_cast<double>(stepScale);
            scale(f, f, f);
        }
        break;
    case 'A':
    case 'a': printHelp(); break;
    case ' ':
        if (selectionActive) {
            stepChain();
        }
        break;
    default: break;
    }
}

void Selection::specialPressed(int key, int /*x*/, int /*y*/) {
    if (selectedObject == -1) {
        return;
    }
    const double v = static_cast<double>(vitesseTrans);
    const double w = static_cast<double>(vitesseRot);
    const double up = 1.0 + static_cast<double>(stepScale);
    const double down = 1.0 - static_cast<double>(stepScale);
    if (transformation == 0) {
        switch (key) {
        case GLUT_KEY_LEFT: translate(-v, 0.0, 0.0); break;
        case GLUT_KEY_UP: translate(0.0, v, 0.0); break;
        case GLUT_KEY_RIGHT: translate(v, 0.0, 0.0); break;
        case GLUT_KEY_DOWN: translate(0.0, -v, 0.0); break;
        case GLUT_KEY_PAGE_UP: translate(0.0, 0.0, v); break;
        case GLUT_KEY_PAGE_DOWN: translate(0.0, 0.0, -v); break;
        default: break;
        }
    } else if (transformation == 1) {
        switch (key) {
        case GLUT_KEY_LEFT: rotate('Y', -w); break;
        case GLUT_KEY_UP: rotate('X', w); break;
        case GLUT_KEY_RIGHT: rotate('Y', w); break;
        case GLUT_KEY_DOWN: rotate('X', -w); break;
        case GLUT_KEY_PAGE_UP: rotate('Z', -w); break;
        case GLUT_KEY_PAGE_DOWN: rotate('Z', w); break;
        default: break;
        }
    } else {
        switch (key) {
        case GLUT_KEY_LEFT: scale(down, 1.0, 1.0); break;
        case GLUT_KEY_UP: scale(1.0, up, 1.0); break;
        case GLUT_KEY_RIGHT: scale(up, 1.0, 1.0); break;
        case GLUT_KEY_DOWN: scale(1.0, down, 1.0); break;
        case GLUT_KEY_PAGE_UP: scale(1.0, 1.0, up); break;
        case GLUT_KEY_PAGE_DOWN: scale(1.0, 1.0, down); break;
        default: break;
        }
    }
}

void Selection::printHelp() {
    const char *const rule = "================================================="
                             "================================";
    say(rule);
    say("");
    say("  - Cliquez sur un objet pour le selectionner");
    say("  - Cliquez \xE0 nouveau sur l'objet pour remonter son arborescence "
        "dasn la sc\xE8ne");
    say("  - Cliquez avec le bouton droit pour le d\xE9"
        "selectionner");
    say("");
    say("  - Mouvements :");
    say("      Rotation : R");
    say("       * Axe X : LEFT/RIGHT");
    say("       * Axe Y : UP/DOWN");
    say("       * Axe Z : PAGE UP / PAGE DOWN");
    say("      Translation : T");
    say("       * Axe X : UP/DOWN");
    say("       * Axe Y : LEFT/RIGHT");
    say("       * Axe Z : PAGE UP / PAGE DOWN");
    say("");
    say("  - Augmenter/Diminuer le pas de d\xE9palcement : +/-");
    say("");
    say("  - Recapitulatif des commandes : H ");
    say(rule);
}
